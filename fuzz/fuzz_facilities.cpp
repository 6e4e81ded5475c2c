// Each facility's commands with arbitrary arguments, straight to handle():
// every call is answered exactly once (after the pool and the UI thread
// have run what it left them), a command the facility lacks as not found.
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
  call.label = (data[0] & 0x80) ? "mini" : "main";
  if (auto page = world.loads.current(call.label)) call.load = page->load;

  fuzz::AnswerCount count;
  facility.handle(f[0], call, count.resolver);
  world.finish();
  fuzz::check(count.answers() == 1, "a call is answered exactly once");
  return 0;
}
