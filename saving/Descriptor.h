// An open file descriptor owned by one scope: closed when it goes out of it.
#pragma once

#include <unistd.h>

struct Descriptor
{
    explicit Descriptor(int value = -1) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Takes `value` in place of the one held, which is closed.
    void reset(int value)
    {
        if (fd >= 0)
            ::close(fd);
        fd = value;
    }
    // Closes now, reporting a failure: a delayed write error shows up here.
    bool close()
    {
        const int closing = fd;
        fd = -1;
        return closing < 0 || ::close(closing) == 0;
    }
    int fd;
};
