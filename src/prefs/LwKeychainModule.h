// The desktop keychain store built as a module of its own (letterwell-keychain.so), so that
// a program without Qt (the companion) loads Qt and the keychain only when it first reads
// or writes a password. The module exports one C function that makes the store.
#pragma once

#include "prefs/LwSecretStore.h"

namespace lw {

// Raised whenever TLwSecretStore or TLwSecretResult change shape: a module of another
// build then refuses to make a store instead of being called wrongly.
inline constexpr int kKeychainModuleInterface = 1;
inline constexpr const char* kKeychainModuleFactory = "LetterwellKeychainModuleCreateStore";

// The factory's type: a new store that waits at most timeoutMs for the keychain's answers,
// owned by the caller (delete through TLwSecretStore); nullptr when interfaceVersion is not
// this module's or the store cannot be made.
using TLwKeychainModuleCreate = TLwSecretStore* (*)(int interfaceVersion, long long timeoutMs) noexcept;

}  // namespace lw
