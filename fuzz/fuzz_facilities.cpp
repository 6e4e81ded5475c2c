// Each facility's commands with arbitrary arguments, straight to handle():
// a call that is taken is answered exactly once (after the pool and the UI
// thread have run what it left them), and one that is not, never.
//
// Input: facility selector byte, then "command\0arguments JSON".

#include "world.hpp"

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  auto f = fuzz::fields(data + 1, size - 1, 2);
  auto args = fuzz::page_json(f[1]);
  if (!args) return 0;

  fuzz::World world;
  auto& facility = *world.facilities[data[0] % world.facilities.size()];
  bridge::Call call;
  call.command = "plugin:" + std::string(facility.prefix()) + "|" + std::string(f[0]);
  call.callback = 1;
  call.error = 2;
  call.url = "https://korvel.tw/";
  call.body = std::move(*args);
  call.key = std::string(fuzz::kKey);
  call.window_label = (data[0] & 0x80) ? "mini" : "main";
  call.webview_label = call.window_label;
  if (auto page = world.loads.current(call.webview_label)) call.load = page->load;

  const auto& grants = *fuzz::permission_table()->allowed().begin();
  fuzz::AnswerCount count;
  const bool taken = facility.handle(f[0], call, count.resolver, grants.second);
  world.finish();
  fuzz::check(count.answers() == (taken ? 1 : 0),
              "a taken call is answered exactly once, one not taken never");
  return 0;
}
