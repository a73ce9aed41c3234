// Clang's thread-safety attributes, as macros that say which lock guards
// what.  Clang checks them under -Wthread-safety (`make thread-safety`);
// other compilers see nothing.  The annotated lock types are in
// shared/mutex.h: libstdc++'s std::mutex carries no annotations,
// so a field GUARDED_BY a plain std::mutex cannot be checked.  Both live
// below every layer, so the backends and the library use the same ones.
//
//   GUARDED_BY(m)    the field is read and written only with m held
//   REQUIRES(m)      the caller holds m
//   EXCLUDES(m)      the caller does not hold m (the function takes it)
//   ACQUIRE/RELEASE  the function takes / gives back the capability
//   CAPABILITY       the class is a lock; SCOPED_CAPABILITY: an RAII holder
#pragma once

#if defined(__clang__)
#define MIRBAX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MIRBAX_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) MIRBAX_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY MIRBAX_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) MIRBAX_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) MIRBAX_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) MIRBAX_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) MIRBAX_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) MIRBAX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) MIRBAX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) MIRBAX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) MIRBAX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) MIRBAX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) MIRBAX_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) MIRBAX_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS MIRBAX_THREAD_ANNOTATION(no_thread_safety_analysis)
