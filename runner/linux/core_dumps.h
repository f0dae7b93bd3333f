// No core dump of this process: a dump holds whatever was in memory when the program died, a
// revealed password or the device key among it, and lands where the system's core pattern says
// (the working folder, a crash collector) readable to whoever reads such files.
//
// Contract:
// - KeepSecretsOutOfCoreDumps sets the soft limit of RLIMIT_CORE to 0 (the hard limit stays, so
//   programs this one starts may still raise theirs) and marks the process not dumpable
//   (PR_SET_DUMPABLE 0), which also keeps the kernel from handing a dump to a core pipe and
//   other processes of the same user from tracing or reading this one. A process started from
//   this one is dumpable again after its exec.
// - The crash record (app/services/crash_record.h) is written by the program itself and does
//   not depend on either setting; the fatal signal still ends the process as it would.
// - A tracer with CAP_SYS_PTRACE (root's debugger) may still attach.
// - Call it first in main, before any secret is in memory. False when either setting failed.
#pragma once

namespace runner {

bool KeepSecretsOutOfCoreDumps();

}  // namespace runner
