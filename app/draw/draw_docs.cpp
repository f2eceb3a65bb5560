// The holder of the drawing documents.
#include "app/draw/draw_docs.h"

#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/resets.h"
#include "app/draw/draw_pad.h"

namespace {

struct Held {
  std::shared_ptr<LayerDoc> charDoc, throwDoc;
};

// Never destroyed: documents own timers, which must not outlive the application at exit.
Held& held() {
  static Held* h = new Held;
  return *h;
}

// Documents hold this forwarder, not the loader itself, so a baseLoader set or cleared later also
// reaches documents already made.
QCoro::Task<std::optional<QByteArray>> forwardBase(QString src, QString frame) {
  const LayerDoc::BaseLoader loader = DrawDocs::baseLoader;  // a copy: the slot may change meanwhile
  if (!loader) co_return std::nullopt;
  co_return co_await loader(std::move(src), std::move(frame));
}

std::shared_ptr<LayerDoc> make(const QString& id, double side, double brush, LayerDocOptions options,
                               const QString& bg) {
  // The throw leaves the caller's slot empty, so a call after runtime is set can still make the
  // document.
  if (!DrawDocs::runtime) throw std::logic_error("DrawDocs::runtime is not set");
  Runtime& rt = *DrawDocs::runtime;
  options.bg = draw_pad::hexToColor(bg);
  auto doc = std::make_shared<LayerDoc>(rt, id, side, side, brush, std::move(options));
  doc->baseLoader = forwardBase;
  doc->draftsFolder = [] { return DrawDocs::drafts; };
  return doc;
}

// Takes the slot itself by reference: emptying it makes the next char_() or throwDoc() build a new
// document. Others may still share the old one, so its drafts folder is detached too.
void retire(std::shared_ptr<LayerDoc>& doc) {
  if (!doc) return;
  doc->dropDraft();
  doc->draftsFolder = nullptr;
  doc.reset();
}

// The constant exists for its initializer, which registers reset during static initialization.
[[maybe_unused]] const bool kRegistered = resets::add(&DrawDocs::reset);

}  // namespace

VaultPtr DrawDocs::drafts;
LayerDoc::BaseLoader DrawDocs::baseLoader;
QString DrawDocs::note;
Runtime* DrawDocs::runtime = nullptr;

// Made on first use and then shared. The background preference is read only at that moment; a
// later change is not picked up here until clear or reset empties the slot.
std::shared_ptr<LayerDoc> DrawDocs::char_() {
  std::shared_ptr<LayerDoc>& doc = held().charDoc;
  if (!doc)
    doc = make(QStringLiteral("char"), 160, 5,
               LayerDocOptions{.frames = {QStringLiteral("stand"), QStringLiteral("walk")}, .persist = false},
               Prefs::charBg());
  return doc;
}

std::shared_ptr<LayerDoc> DrawDocs::throwDoc() {
  std::shared_ptr<LayerDoc>& doc = held().throwDoc;
  if (!doc)
    doc = make(QStringLiteral("throw"), 512, 8, LayerDocOptions{.bake = true, .sendsRecord = false},
               Prefs::throwBg());
  return doc;
}

void DrawDocs::clear() {
  note.clear();
  retire(held().charDoc);
  retire(held().throwDoc);
  // Removed by name, so drafts go even when no document was made. The removals are launched, not
  // awaited, and may end after clear returns.
  if (drafts) {
    for (const char* name : {"char.json", "throw.json"})
      launch(drafts->remove(QString::fromLatin1(name)), QStringLiteral("draft drop"));
  }
}

// Unlike clear, this removes no draft files. It also unsets runtime, which must be set again
// before a document can be made.
void DrawDocs::reset() {
  for (std::shared_ptr<LayerDoc>* doc : {&held().charDoc, &held().throwDoc}) {
    if (*doc) (*doc)->draftsFolder = nullptr;  // one still held elsewhere writes no draft
    doc->reset();
  }
  drafts = nullptr;
  baseLoader = nullptr;
  note.clear();
  runtime = nullptr;
}
