// GCC has no __try; MinGW-w64's <excpt.h> gives the frame primitives
// __try1 / __except1.  On i686 they link a registration record into the
// thread's handler chain, and the handler leaves the faulting call with
// longjmp (the run time's longjmp unwinds the records above its frame).  On
// x86_64 they emit a scope-table entry for __C_specific_handler, whose filter
// answers "execute handler": the system unwinds to the end of the region.
// Either way the guarded function must stay alone in this file (the x86_64
// labels are fixed names) and never be inlined.
#include "fs/shell/shell_guard.h"

#include <excpt.h>
#include <setjmp.h>

namespace {

// The code of the exception that ended the innermost guarded call.
thread_local DWORD raised_code;

#if defined(__i386__)
thread_local jmp_buf* resume_point;
#endif

// The raised code as the call's failure.  An informational or customer
// code has no error severity and would read as success.
HRESULT failure_of(DWORD code) {
    const HRESULT as_result = static_cast<HRESULT>(code);
    return FAILED(as_result) ? as_result : E_UNEXPECTED;
}

}  // namespace

// The primitives name their handler by its unmangled symbol.
extern "C" {
#if defined(__x86_64__)
long shell_guard_filter(EXCEPTION_POINTERS* pointers, void*) {
    raised_code = pointers->ExceptionRecord->ExceptionCode;
    return EXCEPTION_EXECUTE_HANDLER;
}
#elif defined(__i386__)
EXCEPTION_DISPOSITION shell_guard_handler(EXCEPTION_RECORD* record, void*, CONTEXT*, void*) {
    // Called again while the longjmp unwinds the chain: nothing to do.
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    raised_code = record->ExceptionCode;
    longjmp(*resume_point, 1);
}
#endif
}

#if defined(__x86_64__)

__attribute__((noinline)) HRESULT guarded_shell_call(HRESULT (*call)(void*), void* context) {
    const DWORD outer = raised_code;
    raised_code = 0;
    volatile HRESULT result = E_UNEXPECTED;
    __try1(shell_guard_filter);
    __asm__ __volatile__("" ::: "memory");
    result = call(context);
    __asm__ __volatile__("" ::: "memory");
    __except1;
    __asm__ __volatile__("" ::: "memory");
    const DWORD raised = raised_code;
    raised_code = outer;
    return raised ? failure_of(raised) : result;
}

#elif defined(__i386__)

namespace {

struct pending_call {
    HRESULT (*call)(void*);
    void* context;
};

// Its argument travels in a register: __try1 has pushed the registration
// record where the compiler would store a stack argument.
__attribute__((noinline, fastcall)) HRESULT run_pending(const pending_call* pending) {
    return pending->call(pending->context);
}

}  // namespace

// Locals are addressed from the frame pointer: the pushed record moves the
// stack pointer behind the compiler's back.
__attribute__((noinline, optimize("no-omit-frame-pointer"))) HRESULT guarded_shell_call(HRESULT (*call)(void*),
                                                                                        void* context) {
    jmp_buf* const outer = resume_point;
    const pending_call pending{call, context};
    jmp_buf resume;
    if (setjmp(resume) != 0) {
        resume_point = outer;
        return failure_of(raised_code);
    }
    resume_point = &resume;
    HRESULT result;
    __try1(shell_guard_handler);
    result = run_pending(&pending);
    __except1;
    resume_point = outer;
    return result;
}

#endif
