// Actions started by the user run through guarded(): an error that the action
// does not handle itself stops that action only and is written to the console,
// and the program goes on.
#pragma once

#include <exception>
#include <utility>

namespace veltrano::gui {

void report_unhandled(const std::exception* error);

template <class F>
auto guarded(F f)
{
    return [f = std::move(f)](auto&&... args) {
        try {
            f(std::forward<decltype(args)>(args)...);
        } catch (const std::exception& e) {
            report_unhandled(&e);
        } catch (...) {
            report_unhandled(nullptr);
        }
    };
}

}  // namespace veltrano::gui
