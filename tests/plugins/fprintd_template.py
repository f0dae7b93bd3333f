'''fprintd stand-in for the local authentication tests: a manager with `readers` fingerprint
readers and, on the default one, the `fingers` the user has enrolled.

    python3 -m dbusmock --system --template fprintd_template.py -p '{"readers": 1, "fingers": ["right-index-finger"]}'
'''
import dbus

BUS_NAME = 'net.reactivated.Fprint'
MAIN_OBJ = '/net/reactivated/Fprint/Manager'
MAIN_IFACE = 'net.reactivated.Fprint.Manager'
DEVICE_IFACE = 'net.reactivated.Fprint.Device'
SYSTEM_BUS = True


def load(mock, parameters):
    readers = int(parameters.get('readers', 1))
    fingers = [str(f) for f in parameters.get('fingers', [])]
    paths = ['/net/reactivated/Fprint/Device/%d' % i for i in range(readers)]
    mock.AddMethod(MAIN_IFACE, 'GetDevices', '', 'ao',
                   'ret = [dbus.ObjectPath(p) for p in %r]' % paths)
    if paths:
        mock.AddMethod(MAIN_IFACE, 'GetDefaultDevice', '', 'o',
                       'ret = dbus.ObjectPath(%r)' % paths[0])
    else:
        mock.AddMethod(MAIN_IFACE, 'GetDefaultDevice', '', 'o',
                       "raise dbus.exceptions.DBusException('No devices available', "
                       "name='net.reactivated.Fprint.Error.NoSuchDevice')")
    for path in paths:
        enrolled = fingers if path == paths[0] else []
        if enrolled:
            code = 'ret = %r' % enrolled
        else:
            code = ("raise dbus.exceptions.DBusException('No fingers enrolled', "
                    "name='net.reactivated.Fprint.Error.NoEnrolledPrints')")
        mock.AddObject(path, DEVICE_IFACE, {}, [('ListEnrolledFingers', 's', 'as', code)])
