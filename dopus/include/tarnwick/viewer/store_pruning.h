// Removal of per-model and per-preset records by id from every copy of a
// store. A copy this process cannot write is handed to the export agent,
// which runs at medium integrity and removes the records itself.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "tarnwick/wire/enums.h"

namespace tarnwick::dopus {

using wire::UserStoreId;

// The most ids one removal may name.
inline constexpr size_t prune_id_limit = 256;

// Given one copy's text and the ids: the new text without those records, in
// the store's normal form, or empty when the copy holds none of them.
using RecordRemover = std::function<std::string(const std::string& text, std::span<const uint64_t> ids)>;

// The remover of the presets and scene-state stores comes from their owner;
// the bookmarks' remover is built in. An empty remover unsets it.
void set_record_remover(UserStoreId store, RecordRemover remover);

// True when no copy that held a named record is left holding it (also for an
// empty list or when nothing matched). False for a store id that names no
// store or has no remover, for more than 256 ids (nothing is touched; a
// WARN line says so), when a rewrite threw, and when a copy could not be
// written and the export agent could not remove the records either (a WARN
// line per such copy: "dopus: <path> still holds a record this removal could
// not reach - <reason>").
bool prune_user_store(UserStoreId store, std::span<const uint64_t> ids);

// The export agent's own removal: no limit on the ids, no agent asked; true
// when every copy that needed a rewrite was rewritten.
bool prune_user_store_here(UserStoreId store, std::span<const uint64_t> ids);

// The pipe prune_user_store asks; empty names the session's export agent.
// For tests.
void set_prune_agent_pipe(std::string pipe_name);

}  // namespace tarnwick::dopus
