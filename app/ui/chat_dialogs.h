// The conversation page's small questions and texts: whom of a room to report or block, whether to send a
// failed message again, and the line that says who is typing.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/core/chat_store.h"
#include "app/core/models.h"

namespace chat_screen {

// The members other than me: none → the toast "이 방에는 다른 사람이 없어요" and none; one → that one
// without asking; more → the sheet "누구를 신고·차단할까요?", none when it is closed without a pick.
QCoro::Task<std::optional<User>> pickMember(QWidget* from, QList<User> members, qint64 me,
                                            std::function<void(const QString&)> toast);
// "못 보냈어요" with the message's error (or "다시 보낼까요?"): true only through "다시 보내기".
QCoro::Task<bool> askResend(QWidget* from, ChatMsg msg);
// "하늘, 달 입력 중…"; "" for nobody.
QString typingText(const QStringList& names);

}  // namespace chat_screen
