#pragma once

namespace talvu::testing {

// True when the process runs inside the private D-Bus session and keyring that
// tests/db/run_with_keyring.sh sets up. Tests of the secret store skip themselves
// otherwise, so running them by hand never writes into the user's own keyring.
bool in_private_keyring();

// The text to skip with when not in_private_keyring().
const char* private_keyring_hint();

}  // namespace talvu::testing
