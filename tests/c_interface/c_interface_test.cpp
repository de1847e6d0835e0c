// The C interface playing a loopback station and a file: the callbacks it
// relays, the attributes and counters it reads, stop, pause and seek, the
// audio output check, the log route, and a destroy from inside a callback
// (the errors a playback ends with: error_taxonomy_test.cpp).
#include <gtest/gtest.h>

#include <belvane/BVKitOwner.h>
#include <belvane/BVRunLoop.h>
#include <belvane/belvane.h>

#include "support/icy_test_server.h"
#include "support/mp3_test_data.h"
#include "support/temp_dir.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace belvane::test;

namespace {

struct Recorder {
  std::vector<std::pair<bv_state, bv_state>> states;
  std::vector<std::string> streamTitles;
  std::vector<std::map<std::string, std::string>> attributeSets;
  std::vector<bv_reception> receptions;
  std::optional<std::pair<std::string, int64_t>> error;
  bool destroyOnPlaying = false;
  int callsAfterDestroy = 0;
  bool destroyed = false;
};

void onState(bv_player* player, bv_state from, bv_state to, const bv_player_error* error, void* userdata) {
  auto* r = static_cast<Recorder*>(userdata);
  if (r->destroyed) ++r->callsAfterDestroy;
  r->states.emplace_back(from, to);
  if (error) r->error = std::make_pair(std::string(error->domain), error->code);
  if (to == BV_STATE_PLAYING && r->destroyOnPlaying) {
    bv_player_destroy(player);
    r->destroyed = true;
  }
}

void onAttributes(bv_player*, const char* const* keys, const char* const* values, size_t count, void* userdata) {
  auto* r = static_cast<Recorder*>(userdata);
  if (r->destroyed) ++r->callsAfterDestroy;
  r->attributeSets.emplace_back();
  for (size_t i = 0; i < count; ++i) {
    r->attributeSets.back()[keys[i]] = values[i];
    if (std::string(keys[i]) == BV_ATTRIBUTE_STREAM_TITLE) r->streamTitles.emplace_back(values[i]);
  }
}

void onReception(bv_player*, const bv_reception* reception, void* userdata) {
  static_cast<Recorder*>(userdata)->receptions.push_back(*reception);
}

// A station that sends its audio at once, then keeps the connection open.
IcyStreamScript station() {
  IcyStreamScript s;
  s.audio = {stereoTone44k()};
  s.audioBytes = 200'000;
  s.titleForBlock = [](int) { return std::string("Loopback Song"); };
  s.end = IcyStreamScript::End::Stall;
  return s;
}

bool runUntil(const std::function<bool()>& done) { return BVRunLoop::main().runUntil(done, 20.0); }

}  // namespace

TEST(CInterface, PlaysAStationReportsItAndStops) {
  BELVANE_SKIP_WITHOUT_LAME();
  EXPECT_EQ(bv_version(), BELVANE_VERSION);
  IcyTestServer server;
  server.serve("/live", {station()});
  Recorder r;
  bv_player* player = bv_player_create();
  ASSERT_TRUE(player);
  bv_player_set_state_callback(player, onState, &r);
  bv_player_set_attribute_callback(player, onAttributes, &r);
  bv_player_set_reception_callback(player, onReception, &r);

  // A bad setting is refused and leaves the good one in place.
  ASSERT_EQ(bv_player_set_audio_output(player, "null:fast"), BV_OK);
  EXPECT_EQ(bv_player_set_audio_output(player, "loudspeaker"), BV_ERROR_INVALID_AUDIO_OUTPUT);
  EXPECT_EQ(bv_player_play(player, "", nullptr), BV_ERROR_INVALID_URL);
  EXPECT_EQ(bv_player_get_state(player), BV_STATE_IDLE);
  // So are request settings that cannot go into a request, and a title
  // encoding nobody knows; the station then sees the good ones.
  EXPECT_EQ(bv_player_add_request_header(player, "X-From", "C\r\nInjected: 1"), BV_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(bv_player_add_request_header(player, "Host", "elsewhere"), BV_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(bv_player_set_proxy(player, "http://[unclosed"), BV_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(bv_player_get_proxy(player), nullptr);  // the environment's
  ASSERT_EQ(bv_player_set_proxy(player, ""), BV_OK);
  char* proxy = bv_player_get_proxy(player);
  EXPECT_STREQ(proxy, "");
  bv_free(proxy);
  ASSERT_EQ(bv_player_set_user_agent(player, "CHost/1.0"), BV_OK);
  ASSERT_EQ(bv_player_add_request_header(player, "X-From", "C"), BV_OK);
  bv_play_options options = BV_PLAY_OPTIONS_INIT;
  options.title_encoding = "NO-SUCH-CHARSET";
  EXPECT_EQ(bv_player_play_with_options(player, server.url("/live").c_str(), &options), BV_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(bv_player_get_state(player), BV_STATE_IDLE);

  ASSERT_EQ(bv_player_play(player, server.url("/live").c_str(), "Loopback FM"), BV_OK);
  ASSERT_TRUE(runUntil([&] { return !r.streamTitles.empty() && bv_player_get_frames_written(player) > 0; }));
  ASSERT_GE(r.states.size(), 2u);
  EXPECT_EQ(r.states[0], std::make_pair(BV_STATE_IDLE, BV_STATE_CONNECTING));
  EXPECT_EQ(r.states[1], std::make_pair(BV_STATE_CONNECTING, BV_STATE_PLAYING));
  EXPECT_EQ(r.streamTitles.front(), "Loopback Song");
  char* title = bv_player_get_attribute(player, BV_ATTRIBUTE_STREAM_TITLE);
  ASSERT_TRUE(title);
  EXPECT_STREQ(title, "Loopback Song");
  bv_free(title);
  EXPECT_EQ(bv_player_get_attribute(player, "NoSuchKey"), nullptr);
  char* output = bv_player_get_audio_output_name(player);
  EXPECT_STREQ(output, "null:fast");
  bv_free(output);
  EXPECT_EQ(bv_player_get_position(player), -1.0);  // live
  EXPECT_EQ(bv_player_has_position(player), 0);
  EXPECT_EQ(bv_player_seek(player, 1.0), BV_ERROR_NOT_SUPPORTED);
  // A live station pauses into its ring and resumes.
  EXPECT_EQ(bv_player_can_time_shift(player), 1);
  EXPECT_EQ(bv_player_pause(player), BV_OK);
  EXPECT_EQ(bv_player_is_paused(player), 1);
  EXPECT_EQ(bv_player_skip(player, 5.0), BV_OK);  // past live: live
  EXPECT_EQ(bv_player_resume(player), BV_OK);
  for (const auto& request : server.http().requests()) {
    EXPECT_EQ(request.header("User-Agent") ? *request.header("User-Agent") : "", "CHost/1.0");
    EXPECT_EQ(request.header("X-From") ? *request.header("X-From") : "", "C");
  }

  uint64_t frames = bv_player_get_frames_written(player);
  EXPECT_TRUE(runUntil([&] { return bv_player_get_frames_written(player) > frames; }));

  // The burst has been played and the station sends nothing more: still
  // Playing, and the reception says the audio is missing.
  ASSERT_TRUE(runUntil([&] { return !r.receptions.empty() && r.receptions.back().state == BV_RECEPTION_BUFFERING; }));
  EXPECT_EQ(r.receptions.front().state, BV_RECEPTION_PREBUFFERING);
  EXPECT_EQ(r.receptions.back().tries, 0);
  EXPECT_EQ(bv_player_get_state(player), BV_STATE_PLAYING);

  // Stop reports Stopped at once, and nothing follows.
  ASSERT_EQ(bv_player_stop(player), BV_OK);
  bv_reception now{};
  ASSERT_EQ(bv_player_get_reception(player, &now), BV_OK);
  EXPECT_EQ(now.state, BV_RECEPTION_NONE);
  EXPECT_EQ(r.receptions.back().state, BV_RECEPTION_NONE);
  EXPECT_EQ(r.states.back(), std::make_pair(BV_STATE_PLAYING, BV_STATE_STOPPED));
  EXPECT_EQ(bv_player_get_state(player), BV_STATE_STOPPED);
  EXPECT_EQ(bv_player_get_frames_written(player), 0u);
  size_t events = r.states.size() + r.streamTitles.size();
  BVRunLoop::main().runFor(0.3);
  EXPECT_EQ(r.states.size() + r.streamTitles.size(), events);

  // A later play starts afresh (with the default user agent again).
  ASSERT_EQ(bv_player_set_user_agent(player, nullptr), BV_OK);
  char* agent = bv_player_get_user_agent(player);
  EXPECT_STREQ(agent, "Belvane/0.1");
  bv_free(agent);
  r.states.clear();
  ASSERT_EQ(bv_player_play(player, server.url("/live").c_str(), nullptr), BV_OK);
  ASSERT_TRUE(runUntil([&] { return bv_player_get_state(player) == BV_STATE_PLAYING; }));
  EXPECT_EQ(r.states.front(), std::make_pair(BV_STATE_STOPPED, BV_STATE_CONNECTING));
  bv_player_destroy(player);
}

TEST(CInterface, DestroyInsideACallbackEndsTheCallbacks) {
  BELVANE_SKIP_WITHOUT_LAME();
  IcyTestServer server;
  server.serve("/live", {station()});
  Recorder r;
  r.destroyOnPlaying = true;
  bv_player* player = bv_player_create();
  bv_player_set_state_callback(player, onState, &r);
  bv_player_set_attribute_callback(player, onAttributes, &r);
  ASSERT_EQ(bv_player_set_audio_output(player, "null:fast"), BV_OK);
  ASSERT_EQ(bv_player_play(player, server.url("/live").c_str(), nullptr), BV_OK);
  ASSERT_TRUE(runUntil([&] { return r.destroyed; }));
  BVRunLoop::main().runFor(0.5);
  EXPECT_EQ(r.callsAfterDestroy, 0);
}

TEST(CInterface, AFileHasItsWholeAttributeSetPausesAndSeeks) {
  BELVANE_SKIP_WITHOUT_LAME();
  TempDir dir;
  std::string path = dir.write("a b.mp3", id3v2Tag(3, {{"TIT2", "Song"}, {"TPE1", "Band"}, {"TALB", "Record"}}) +
                                              stereoTone44k()->bytes);  // 4 s
  Recorder r;
  bv_player* player = bv_player_create();
  bv_player_set_state_callback(player, onState, &r);
  bv_player_set_attribute_callback(player, onAttributes, &r);
  ASSERT_EQ(bv_player_set_audio_output(player, "null"), BV_OK);
  ASSERT_EQ(bv_player_play(player, path.c_str(), nullptr), BV_OK);
  ASSERT_TRUE(runUntil([&] { return bv_player_get_state(player) == BV_STATE_PLAYING; }));
  ASSERT_FALSE(r.attributeSets.empty());
  for (const auto& set : r.attributeSets) {
    EXPECT_EQ(set.at(BV_ATTRIBUTE_TRACK_TITLE), "Song");
    EXPECT_EQ(set.at(BV_ATTRIBUTE_ARTIST), "Band");
    EXPECT_EQ(set.at(BV_ATTRIBUTE_ALBUM), "Record");
    EXPECT_NEAR(std::stod(set.at(BV_ATTRIBUTE_DURATION)), 4.0, 0.1);
  }

  EXPECT_EQ(bv_player_has_position(player), 1);
  EXPECT_EQ(bv_player_set_position(player, 1.5), BV_ERROR_INVALID_PARAMETER);
  ASSERT_EQ(bv_player_pause(player), BV_OK);
  EXPECT_EQ(bv_player_is_paused(player), 1);
  ASSERT_EQ(bv_player_seek(player, 3.0), BV_OK);
  EXPECT_NEAR(bv_player_get_elapsed_time(player), 3.0, 0.05);
  EXPECT_EQ(bv_player_get_state(player), BV_STATE_PLAYING);
  ASSERT_EQ(bv_player_resume(player), BV_OK);
  EXPECT_EQ(bv_player_is_paused(player), 0);
  ASSERT_TRUE(runUntil([&] { return bv_player_get_state(player) == BV_STATE_STOPPED; }));
  EXPECT_EQ(r.states.size(), 3u);
  bv_player_destroy(player);
}

TEST(CInterface, LogLinesGoToTheHostsCallbackOrStayQuiet) {
  std::vector<std::string> lines;
  bv_set_log_callback([](const char* message, void* userdata) {
    static_cast<std::vector<std::string>*>(userdata)->push_back(message);
  }, &lines);
  BVLog("tuned %s", "http://user:secret@radio.example/");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("secret"), std::string::npos) << lines[0];
  bv_set_log_callback(nullptr, nullptr);
  BVLog("quiet");
  EXPECT_EQ(lines.size(), 1u);
}
