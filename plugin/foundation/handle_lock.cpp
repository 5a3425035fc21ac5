/*
 * Saves the handle's state before locking it, so an inner guard leaves an outer lock in place.
 */
#include "foundation/handle_lock.h"

#include "foundation/fail.h"
#include "platform/framework.h"

HandleLock::HandleLock(MfHandle h) : handle(h), state(0) {
    state = mf_get_handle_state(handle);
    failIf(mf_memory_error());
    mf_lock_handle(handle);
}

HandleLock::~HandleLock() { mf_set_handle_state(handle, state); }
