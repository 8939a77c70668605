#pragma once
// reset_database throws away the store and its key, so it runs only to
// recover from an unlock that proved the owner and then could not open the
// store (the lock screen's DB_CORRUPT offer), never on its own.

namespace tavolen_lib::commands::auth {

void mark_open_failure();   // an authenticated unlock failed to open the store
void clear_open_failure();  // an unlock succeeded, or the reset was done

}  // namespace tavolen_lib::commands::auth
