// The compose table read when a text field first has the focus, not inside the first key: on a
// real X display with the toolkit's compose input method, keys typed through XTest (xdotool).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-compose.h>

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatforminputcontext.h>
#include <qpa/qplatformintegration.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "runner/linux/compose_table.h"

namespace {

int tablesRead = 0;

}  // namespace

// Stands in front of the library's function (the test program exports it, and the input method
// plugin binds to the program's symbols first): counts the compose tables read in this process.
extern "C" __attribute__((visibility("default"))) struct xkb_compose_table*
xkb_compose_table_new_from_locale(struct xkb_context* context, const char* locale,
                                  enum xkb_compose_compile_flags flags) {
    using Read = struct xkb_compose_table* (*)(struct xkb_context*, const char*,
                                               enum xkb_compose_compile_flags);
    static const auto read =
        reinterpret_cast<Read>(dlsym(RTLD_NEXT, "xkb_compose_table_new_from_locale"));
    ++tablesRead;
    return read ? read(context, locale, flags) : nullptr;
}

namespace {

constexpr quint32 kDeadAcuteKeysym = 0xfe51;  // XK_dead_acute
constexpr quint32 kSmallEKeysym = 0x65;       // XK_e

QPlatformInputContext* InputContext() {
    return QGuiApplicationPrivate::platformIntegration()->inputContext();
}

void Settle(int ms = 100) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Xdotool(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// Waits, with the event loop running, until `done` holds or two seconds have passed.
template <typename Done>
bool Within2s(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        Settle(20);
    }
    return done();
}

// An input method other than the toolkit's compose one: it would take a key for the user's.
class OtherInputMethod : public QPlatformInputContext {
public:
    bool filterEvent(const QEvent*) override {
        ++keys;
        return false;
    }
    int keys = 0;
};

class ComposeTableX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run under scripts/desktop-session with QT_QPA_PLATFORM=xcb";
        ASSERT_TRUE(InputContext());
        ASSERT_STREQ(InputContext()->metaObject()->className(), "QComposeInputContext")
            << "run with QT_IM_MODULE=compose";
    }
};

// In one test, in order: the table is read once per process.
TEST_F(ComposeTableX11Test, TheTableIsReadWhenATextFieldHasTheFocusAndTheFirstKeyReadsNone) {
    runner::LoadComposeTableAtFirstTextFocus();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Add"), &window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(button);
    layout->addWidget(field);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(Xdotool({"windowactivate", "--sync", QString::number(window.winId())}));
    ASSERT_TRUE(Within2s([&] { return window.isActiveWindow(); }));

    {
        SCOPED_TRACE("a focus that takes no text reads nothing");
        button->setFocus();
        Settle();
        EXPECT_EQ(tablesRead, 0);
        EXPECT_FALSE(runner::TakesText(button));
    }
    {
        SCOPED_TRACE("the first text field to take the focus has the table read, once");
        field->setFocus();
        EXPECT_EQ(tablesRead, 0) << "read before the focus was drawn";
        ASSERT_TRUE(Within2s([] { return tablesRead > 0; }));
        button->setFocus();
        field->setFocus();
        Settle();
        EXPECT_EQ(tablesRead, 1);
    }
    {
        SCOPED_TRACE("a key typed on the display reads no table and types as before");
        ASSERT_TRUE(Xdotool({"type", "--delay", "30", "n e"}));
        ASSERT_TRUE(Within2s([&] { return field->text() == QStringLiteral("n e"); }))
            << field->text().toStdString();
        EXPECT_EQ(tablesRead, 1);
    }
    {
        SCOPED_TRACE("a dead key and a letter still make one character");
        field->clear();
        QKeyEvent acute(QEvent::KeyPress, Qt::Key_Dead_Acute, Qt::NoModifier, 0, kDeadAcuteKeysym,
                        0);
        QKeyEvent e(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, 0, kSmallEKeysym, 0,
                    QStringLiteral("e"));
        EXPECT_TRUE(InputContext()->filterEvent(&acute)) << "the dead key was not held";
        EXPECT_TRUE(InputContext()->filterEvent(&e));
        EXPECT_EQ(field->text(), QString::fromUtf8("\xC3\xA9"));
        EXPECT_EQ(tablesRead, 1);
    }
}

TEST_F(ComposeTableX11Test, NoOtherInputMethodIsHandedAKey) {
    QLineEdit field;
    field.show();
    field.setFocus();
    Settle();
    OtherInputMethod other;
    EXPECT_FALSE(runner::LoadComposeTable(&other));
    EXPECT_EQ(other.keys, 0);
    EXPECT_FALSE(runner::LoadComposeTable(nullptr));
}

}  // namespace
