// A file descriptor closed when the object dies.
#pragma once

#include <utility>

#include <unistd.h>

namespace lw::test {

class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) noexcept : FFd(fd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    TFd& operator=(TFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            FFd = std::exchange(other.FFd, -1);
        }
        return *this;
    }
    [[nodiscard]] int Get() const noexcept { return FFd; }
    void Reset() noexcept
    {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
};

}  // namespace lw::test
