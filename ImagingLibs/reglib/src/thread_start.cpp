/*
 * Starts threads through pthread_create, or through a replacement start that
 * reglib_set_thread_start stores in a global.
 */
#include "thread_start.h"

namespace {
reglib_thread_start_fn g_start = nullptr;
}

int reglib_thread_start(pthread_t* id, void* (*start)(void*), void* arg) {
    if (g_start) return g_start(id, start, arg);
    return pthread_create(id, nullptr, start, arg);
}

void reglib_set_thread_start(reglib_thread_start_fn fn) { g_start = fn; }
