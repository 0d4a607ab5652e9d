// Thread creation of the library, replaceable by tests that need a start to fail.
#pragma once

#include <pthread.h>

using reglib_thread_start_fn = int (*)(pthread_t*, void* (*)(void*), void*);

// Starts a joinable thread; returns 0 or an errno value like pthread_create.
int reglib_thread_start(pthread_t* id, void* (*start)(void*), void* arg);

// Replaces the thread start (null restores pthread_create). Not thread-safe; for tests.
void reglib_set_thread_start(reglib_thread_start_fn fn);
