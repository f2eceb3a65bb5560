// A media stack without media: connections that record what the live share asked of them, answer at once
// (or, when gated, when the test lets them), and raise candidates, states and video when the test says.
#pragma once

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <memory>
#include <vector>

#include "app/services/live_media.h"

struct FakePeer final : LivePeer {
  bool sending = false;  // made for a viewer
  int number = 0;        // the stack's count of connections
  QString offer, answer;
  QStringList remotes;  // "offer:<sdp>" / "answer:<sdp>", in order
  QStringList steps;    // every call, in order: "remote", "cand:<text>", "answer", "offer"
  QList<IceCandidate> candidates;
  bool closed = false;
  // While set, setRemote waits until release().
  std::shared_ptr<QPromise<void>> gate;

  QCoro::Task<QString> createOffer() override {
    steps << QStringLiteral("offer");
    co_return offer;
  }
  QCoro::Task<QString> createAnswer() override {
    steps << QStringLiteral("answer");
    co_return answer;
  }
  QCoro::Task<> setRemote(RtcKind type, QString sdp) override {
    if (gate) {
      QFuture<void> f = gate->future();
      co_await f;
    }
    remotes << kinds::wire(type) + u':' + sdp;
    steps << QStringLiteral("remote");
    co_return;
  }
  QCoro::Task<> addCandidate(IceCandidate c) override {
    candidates << c;
    steps << QStringLiteral("cand:") + c.candidate.value_or(QStringLiteral("<none>"));
    co_return;
  }
  void close() override { closed = true; }

  void hold() {
    gate = std::make_shared<QPromise<void>>();
    gate->start();
  }
  void release() {
    if (!gate) return;
    auto g = std::move(gate);
    g->finish();
  }
  void raiseCandidate(const QString& text, int index = 0) {
    IceCandidate c;
    c.candidate = text;
    c.sdpMLineIndex = index;
    c.sdpMid = QStringLiteral("video0");
    if (onCandidate) onCandidate(c);
  }
};

struct FakeCapture final : LiveCapture {
  std::shared_ptr<bool> stopped = std::make_shared<bool>(false);
  void stop() override { *stopped = true; }
};

struct FakeLiveMedia final : LiveMedia {
  QString name;  // "a", "b": in the descriptions it makes
  std::vector<std::shared_ptr<FakePeer>> peers;
  std::vector<std::shared_ptr<bool>> captures;  // each capture's stopped flag
  bool failCapture = false;
  bool holdRemote = false;  // new receiving connections start gated
  int failRenderers = 0;    // so many renderers fail to be readied, the first ones asked
  QList<PeerConfig> configs;

  QCoro::Task<QList<ShareSource>> sources() override {
    ShareSource s;
    s.id = QStringLiteral("screen:0,0,640,360");
    s.name = QStringLiteral("화면 1");
    co_return QList<ShareSource>{s};
  }
  std::unique_ptr<LiveCapture> capture(const ShareSource&, VideoRenderer& local) override {
    if (failCapture) throw std::runtime_error("no screen");
    QImage picture(16, 9, QImage::Format_RGB32);
    picture.fill(Qt::red);
    local.present(picture);
    auto c = std::make_unique<FakeCapture>();
    captures.push_back(c->stopped);
    return c;
  }
  std::shared_ptr<LivePeer> sender(LiveCapture&, const PeerConfig& config) override {
    return _make(true, config);
  }
  void initRenderer(VideoRenderer&) override {
    ++renderersAsked;
    if (failRenderers > 0 && failRenderers-- > 0) throw std::runtime_error("no video output");
  }
  int renderersAsked = 0;
  std::shared_ptr<LivePeer> receiver(VideoRenderer&, const PeerConfig& config) override {
    auto p = _make(false, config);
    if (holdRemote) p->hold();
    return p;
  }

  std::vector<std::shared_ptr<FakePeer>> of(bool sending) const {
    std::vector<std::shared_ptr<FakePeer>> out;
    for (const auto& p : peers)
      if (p->sending == sending) out.push_back(p);
    return out;
  }
  std::shared_ptr<FakePeer> last(bool sending) const {
    auto all = of(sending);
    return all.empty() ? nullptr : all.back();
  }

 private:
  std::shared_ptr<FakePeer> _make(bool sending, const PeerConfig& config) {
    auto p = std::make_shared<FakePeer>();
    p->sending = sending;
    p->number = int(peers.size()) + 1;
    p->offer = QStringLiteral("offer-%1-%2").arg(name).arg(p->number);
    p->answer = QStringLiteral("answer-%1-%2").arg(name).arg(p->number);
    peers.push_back(p);
    configs << config;
    return p;
  }
};
