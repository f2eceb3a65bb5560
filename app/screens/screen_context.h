// What every screen is built with: the one session and the runtime's time, and the session's parts that
// the kit's controls take (status hooks, change notices, the local clock).
#pragma once

#include <QTimeZone>
#include <initializer_list>
#include <optional>

#include "app/state/session_stores.h"

#include "app/ui/changes.h"
#include "app/ui/report_sheet.h"
#include "app/ui/status_ui.h"
#include "app/ui/time_text.h"
#include "app/ui/voice_row.h"

class Session;
struct Runtime;

struct ScreenContext {
  Session& session;
  Runtime& runtime;
  QTimeZone zone = QTimeZone::systemTimeZone();

  // Every notice of the session but who types and which conversation is open, for a view that shows
  // nearly all of it (the home page).
  Changes changes() const;
  // The notices of one store, narrowed to the parts listed (all when none are): a screen updates its
  // widgets in place on the notices of what it shows, and only on those.
  Changes accountChanges(std::initializer_list<AccountPart> parts = {}) const;
  Changes roomChanges(std::initializer_list<RoomPart> parts = {}) const;
  Changes presenceChanges(std::initializer_list<PresencePart> parts = {}) const;
  // Of every conversation, or of one (and of all at once): its messages and read marks, and, when listed,
  // who types in it. Its title follows its room's or person's name, heard among the room changes.
  Changes chatChanges(std::optional<QString> key = std::nullopt,
                      std::initializer_list<ChatPart> parts = {ChatPart::messages}) const;
  // Of every room, or of one (and of all at once): the items, and the count of seen ones; of the parts
  // listed (all when none are).
  Changes itemChanges(std::optional<qint64> room = std::nullopt,
                      std::initializer_list<ItemPart> parts = {}) const;
  // Times shown on screen read the runtime's clock in the user's zone.
  LocalClock localClock() const;
  // The status controls' view of the signed-in session.
  StatusHooks statusHooks() const;
  // The report sheet's and block question's view of the signed-in session.
  ReportHooks reportHooks() const;
  // A voice row's view of the one voice player, playing through the session.
  VoiceHooks voiceHooks() const;
};
