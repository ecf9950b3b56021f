#pragma once

// Enters the job's apartment for its lifetime and logs both steps.
class XComInit {
public:
    XComInit();
    ~XComInit();
    XComInit(const XComInit &) = delete;
    XComInit &operator=(const XComInit &) = delete;

    static int init();
    static int fini();
};
