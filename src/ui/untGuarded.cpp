/*
 * Runs actions so that no exception leaves them, and routes what they raise to one replaceable
 * handler. RunGuarded catches, Report sorts the exception by type and Dispatch picks the installed
 * handler or the default one. An error raised while reporting comes back as a value, which lets
 * RunGuarded try once more and then fall back to LogUnreported.
 */
#include "ui/untGuarded.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include "ui/untModalUi.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

TExceptionHandler& Handler()
{
    static TExceptionHandler handler;
    return handler;
}

void DefaultHandler(const std::exception& e)
{
    // The beep goes through ModalUi(), so an installed override receives it too.
    std::fprintf(stderr, "Letterwell: %s (%s)\n", e.what(), ExceptionClassName(e).c_str());
    ModalUi().Beep();
}

void Dispatch(const std::exception& e)
{
    if (Handler()) {
        Handler()(e);
    } else {
        DefaultHandler(e);
    }
}

// Hands the error to the handler; returns what the handler itself raised, if anything.
std::exception_ptr Report(const std::exception_ptr& error) noexcept
{
    // The outer try catches what the handler raises; Report is noexcept, so an exception escaping
    // here would end the program. The inner one rethrows just to sort by type, and its EAbort
    // clause must stay ahead of the general one to keep aborts silent.
    try {
        try {
            std::rethrow_exception(error);
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            Dispatch(e);
        } catch (...) {
            Dispatch(std::runtime_error("Unknown exception"));
        }
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

void LogUnreported(const std::exception_ptr& error) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Letterwell: error while reporting an error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Letterwell: unknown error while reporting an error\n");
    }
}

}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler handler)
{
    Handler() = std::move(handler);
}

void RunGuarded(const std::function<void()>& action) noexcept
{
    try {
        action();
    } catch (...) {
        // The handler may raise too (a reconnection that failed): that error is reported once more.
        std::exception_ptr failure = Report(std::current_exception());
        // If the handler raised EAbort, this second pass drops it and nothing is logged.
        if (failure) failure = Report(failure);
        if (failure) LogUnreported(failure);
    }
}

std::string ExceptionClassName(const std::exception& e)
{
    // typeid on a reference to a polymorphic class gives the type of the object actually thrown,
    // not std::exception.
    const char* mangled = typeid(e).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free as the deleter. If it fails, the
    // mangled name is used instead.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                          &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // "lw::EAbort" has its last "::" at index 2, so the name starts at index 4; a name without
    // "::" is returned whole.
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace lw
