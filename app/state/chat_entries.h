// One conversation of the chat list, for a list that follows a change of one conversation without
// making every entry again.
#pragma once

#include <QString>
#include <optional>

#include "app/state/session.h"

namespace chat_entries {

// The conversation's entry as Session::chatList gives it; none when the list does not show it.
std::optional<ChatEntry> entryOf(const Session& session, const QString& key);

}  // namespace chat_entries
