// No exception may cross Qt's event loop (Qt's libraries are built without
// unwinding tables). Every slot that runs one of our handlers goes through
// guarded(...): an exception it raises is handed to the application's error
// handler, the silent abort (EAbort) is dropped, and the event loop goes on.
//
//   connect(actnConnect, &QAction::triggered, this, guarded([this] { actnConnectExecute(); }));
#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace lw {

using TExceptionHandler = std::function<void(const std::exception&)>;

// Installs the application-wide handler (the main window's ApplicationEventsException);
// an empty one restores the default, which writes the error to standard error and beeps.
void SetApplicationExceptionHandler(TExceptionHandler handler);

// Runs action; an exception from it goes to the application handler. An exception
// raised by the handler itself is handed to it once more; a further one is only
// written to standard error.
void RunGuarded(const std::function<void()>& action) noexcept;

// The exception's class name without the namespace ("ELwSocketError").
[[nodiscard]] std::string ExceptionClassName(const std::exception& e);

// Wraps a callable for connect(): the result accepts the signal's arguments and
// runs the callable through RunGuarded.
template <class F>
[[nodiscard]] auto guarded(F&& f)
{
    // The constraint lets connect() see which signal arguments the callable takes.
    return [fn = std::forward<F>(f)](auto&&... args) mutable requires std::invocable < std::decay_t<F>
    &, decltype(args)... >
    {
        RunGuarded([&] { fn(std::forward<decltype(args)>(args)...); });
    };
}

}  // namespace lw
