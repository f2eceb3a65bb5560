// The drawing document's own Korean texts.
#pragma once

#include <QString>

struct DrawTexts {
  // Name of the first layer of a new document.
  static QString firstLayer() { return QStringLiteral("레이어 1"); }
  // Names the document gives layers: this, then a number.
  static QString layerPrefix() { return QStringLiteral("레이어 "); }
  // A stroke refused at the cap.
  static QString full() { return QStringLiteral("더 그릴 수 없어요 — 획이 너무 많아요"); }
  // A stroke started close to the cap.
  static QString nearlyFull() { return QStringLiteral("그림이 거의 꽉 찼어요 — 곧 더 그릴 수 없어요"); }
  // A draft of the earlier format, removed when the pad opened.
  static QString oldDraftDropped() {
    return QStringLiteral(
        "예전 방식으로 저장돼 있던 그림판 초안은 새 방식으로 옮길 수 없어 지웠어요. 다시 그려 주세요");
  }
};
