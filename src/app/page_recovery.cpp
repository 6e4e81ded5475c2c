#include "app/page_recovery.hpp"

#include <embedded.hpp>

#include <algorithm>
#include <atomic>
#include <utility>

#include "support/fill_template.hpp"

namespace korvel::app {

using Step = PageRecovery::Step;

namespace {

// Timer and beat numbers that no other window's recovery or heartbeat hands
// out, so that what a closed window armed means nothing to a new window of
// the same label.
std::uint64_t next_number() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

std::string_view cause_text(platform::LoadFailure::Cause cause) {
  using Cause = platform::LoadFailure::Cause;
  switch (cause) {
    case Cause::Refused: return "柯維爾服務拒絕了連線，服務可能暫時停止。";
    case Cause::HostNotFound: return "找不到柯維爾服務的網址，請檢查網路或 DNS 設定。";
    case Cause::TimedOut: return "連線逾時：柯維爾服務沒有及時回應。";
    case Cause::Reset: return "與柯維爾服務的連線中斷了。";
    case Cause::Offline: return "這台電腦目前沒有連上網路。";
    case Cause::Tls: return "無法與柯維爾服務建立安全連線。";
    case Cause::Unknown: break;
  }
  return "";
}

// Doubles from one second: retries 0, 1 and 2 give 1, 2 and 4 s, up to kLongestWait. Capping the
// exponent also keeps the shift in range however often a load has failed.
PageRecovery::Clock::duration PageRecovery::backoff(unsigned retry) {
  // 2^5 s is past the longest wait already.
  const Clock::duration wait = std::chrono::seconds(std::int64_t{1} << std::min(retry, 5u));
  return std::min(wait, kLongestWait);
}

void PageRecovery::committed(const std::string& url, bool service_page) {
  address_ = url;
  waiting_.reset();
  timer_ = 0;  // a retry still armed finds nothing to do
  // Only a page of the service proves it reachable, so another site's page leaves the wait as long
  // as it was. The crash history is kept too, since a page can commit and still crash.
  if (service_page) failures_ = 0;
}

Step PageRecovery::load_failed(const platform::LoadFailure& failure, bool own) {
  using Kind = platform::LoadFailure::Kind;
  // Foreign pages, and failures other than the network's or a certificate's,
  // are the engine's to show.
  if (!own || failure.kind == Kind::Other) return {};
  address_ = failure.url;
  if (failure.kind == Kind::Certificate) {
    // Not retried silently: only the page's button tries again.
    timer_ = 0;
    return show(Trouble::Certificate, failure.message, std::nullopt);
  }
  // The engine's words are English whatever the user reads: the page says
  // the program's own.
  return show(Trouble::Network, std::string(cause_text(failure.cause)), backoff(failures_++));
}

Step PageRecovery::shown_again() const {
  // The process that showed the program's own page: show it again, and
  // the retry already armed stays.
  Step step;
  step.what = Step::Do::ShowOwnPage;
  step.address = address_;
  step.trouble = waiting_->trouble;
  step.detail = waiting_->detail;
  step.retrying = timer_ != 0;
  return step;
}

Step PageRecovery::process_replaced(const std::string& showing) {
  if (waiting_) return shown_again();
  if (!showing.empty()) address_ = showing;
  return load();
}

Step PageRecovery::process_ended(const std::string& showing, Clock::time_point now) {
  if (waiting_) return shown_again();
  if (!showing.empty()) address_ = showing;
  while (!crashes_.empty() && now - crashes_.front() >= kCrashWindow) crashes_.pop_front();
  crashes_.push_back(now);
  if (crashes_.size() < kCrashLimit) {
    crash_retries_ = 0;
    return load();
  }
  return show(Trouble::Crashes, "", backoff(crash_retries_++));
}

Step PageRecovery::network_back() {
  // A certificate does not change with the network, and a page that keeps
  // crashing is no network matter.
  if (!waiting_ || waiting_->trouble != Trouble::Network) return {};
  // Earlier failures say little about the new connection, so if this load fails as well, the waits
  // start again from the shortest.
  failures_ = 0;
  return load();
}

Step PageRecovery::retry_due(std::uint64_t timer) {
  // Zero stands for no armed retry. If timer 4 was posted and network_back() loaded the page
  // meanwhile, timer_ is 0 and the late callback for 4 is dropped.
  if (timer == 0 || timer != timer_) return {};
  return load();
}

Step PageRecovery::show(Trouble trouble, std::string detail, std::optional<Clock::duration> delay) {
  waiting_ = Waiting{trouble, detail};
  Step step;
  step.what = Step::Do::ShowOwnPage;
  step.address = address_;
  step.trouble = trouble;
  step.detail = std::move(detail);
  step.retrying = delay.has_value();
  step.delay = delay;
  timer_ = 0;
  if (delay) step.timer = timer_ = next_number();
  return step;
}

Step PageRecovery::load() {
  // The window is loading the service's page again; a failure shows the
  // program's page once more.
  waiting_.reset();
  // Disarms a pending retry, which would otherwise load the page a second time.
  timer_ = 0;
  Step step;
  step.what = Step::Do::Load;
  step.address = address_;
  return step;
}

// Replacing timer_ makes the previous timer stale, and leaving Beating makes a late answer to the
// previous beat count for nothing.
Heartbeat::Step Heartbeat::restart() {
  state_ = State::Waiting;
  Step step;
  step.delay = kEvery;
  step.timer = timer_ = next_number();
  return step;
}

// The same timer serves two phases. Due while Waiting, it sends a beat and arms the kHungAfter
// limit; due while Beating, no answer came in time and the process is to be ended.
Heartbeat::Step Heartbeat::timer_due(std::uint64_t timer) {
  if (timer == 0 || timer != timer_) return {};
  timer_ = 0;
  if (state_ == State::Waiting) {
    state_ = State::Beating;
    Step step;
    step.what = Step::Do::Beat;
    step.beat = beat_ = next_number();
    step.delay = kHungAfter;
    step.timer = timer_ = next_number();
    return step;
  }
  if (state_ != State::Beating) return {};
  // No timer is armed here, so the heartbeat rests until restart() is called, after a commit or
  // the end of the process.
  state_ = State::Ending;
  Step step;
  step.what = Step::Do::EndProcess;
  return step;
}

Heartbeat::Step Heartbeat::answered(std::uint64_t beat) {
  // An answer counts only for the beat now outstanding; a late one must not vouch for the page.
  if (state_ != State::Beating || beat != beat_) return {};
  return restart();
}

namespace {

// Each input character is replaced once, so an ampersand that an escape brings in is not escaped
// again. Quotes are covered too, which lets the result stand inside an attribute value.
std::string html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string offline_page(PageRecovery::Trouble trouble, std::string_view detail,
                         std::string_view address, bool retrying) {
  using Trouble = PageRecovery::Trouble;
  std::string_view heading;
  std::string_view reason;
  switch (trouble) {
    case Trouble::Network:
      heading = "無法連上柯維爾服務";
      reason = "網路或服務目前沒有回應。";
      break;
    case Trouble::Certificate:
      heading = "無法確認柯維爾服務的安全憑證";
      reason = "服務的安全憑證無法驗證，為了您的安全，程式不會自動重試。";
      break;
    case Trouble::Crashes:
      heading = "網頁一再意外結束";
      reason = "顯示這個網頁的程序在一分鐘內結束了數次。";
      break;
  }
  return support::fill_template(
      korvel::embedded("offline.html"),
      {{"{{heading}}", html_text(heading)},
       {"{{reason}}", html_text(reason)},
       {"{{detail}}", html_text(detail)},
       {"{{retrying}}", retrying ? "程式會自動重試。" : ""},
       {"{{address}}", html_text(address)},
       {"{{button}}", trouble == Trouble::Crashes ? "重新載入" : "重新連線"}});
}

PageRecoveries::PageRecoveries(platform::Application& app, settings::Url service,
                               support::RateLimitedLog& log, Now now)
    : app_(app), service_(std::move(service)), log_(log), now_(std::move(now)) {}

void PageRecoveries::page_load(const std::string& label, const platform::PageLoadEvent& event) {
  const bool committed = event.kind == platform::PageLoadEvent::Kind::Committed;
  if (auto [beating, added] = heartbeats_.try_emplace(label); added || committed)
    apply(label, beating->second.restart());
  // A window whose process had ended already by the time it was to be
  // replaced reports no end for it: its next page is a new process's.
  if (committed) replacing_.erase(label);
  if (!committed || event.url == kOwnPageAddress) return;
  windows_[label].committed(event.url, settings::is_own_page(service_, event.url));
}

void PageRecoveries::showing(const std::string& label, std::string url) {
  showing_.insert_or_assign(label, std::move(url));
}

bool PageRecoveries::load_failed(const std::string& label, const platform::LoadFailure& failure) {
  auto step = windows_[label].load_failed(failure, settings::is_own_page(service_, failure.url));
  apply(label, step);
  // Tells the caller whether the step was to show the program's own page in place of the failure.
  return step.what == Step::Do::ShowOwnPage;
}

void PageRecoveries::web_process_ended(const std::string& label,
                                       const platform::WebProcessEnded& ended) {
  // The page ended with its process: what it showed is loaded again.
  std::string showing;
  if (auto page = showing_.extract(label)) showing = std::move(page.mapped());
  if (showing == kOwnPageAddress) showing.clear();
  auto& recovery = windows_[label];
  auto& heartbeat = heartbeats_[label];
  if (replacing_.erase(label) != 0) {
    apply(label, heartbeat.restart());
    auto step = recovery.process_replaced(showing);
    log_.write(
        "korvel: a screen reader started: the web process of window `" + label +
        "` was replaced so that it hears it; " +
        (step.what == Step::Do::Load ? "loading its page again" : "showing the offline page"));
    apply(label, step);
    return;
  }
  const bool was_waiting = recovery.waiting();
  // Only the window whose page was taken as hung is told so: another whose
  // page shared the process ended with it, for no fault of its own.
  const bool hung = heartbeat.ending();
  apply(label, heartbeat.restart());
  auto step = recovery.process_ended(showing, now_());
  if (!was_waiting) {
    std::string_view why = "ended";
    switch (ended.reason) {
      case platform::WebProcessEnded::Reason::Crashed: why = "crashed"; break;
      case platform::WebProcessEnded::Reason::MemoryLimit:
        why = "went over its memory limit";
        break;
      case platform::WebProcessEnded::Reason::Other: break;
    }
    if (hung) why = "hung";
    log_.write("korvel: the web process of window `" + label + "` " + std::string(why) +
               (step.what == Step::Do::Load
                    ? "; loading its page again"
                    : "; it ended too often within a minute, showing the offline page"));
  }
  apply(label, step);
}

void PageRecoveries::system_event(platform::SystemEvent) {
  // Any system event is taken as a sign that the network may be back; windows not waiting on a
  // network failure return an empty step.
  for (auto& [label, recovery] : windows_) apply(label, recovery.network_back());
}

void PageRecoveries::replace_web_processes() {
  const auto labels = app_.window_labels();
  replacing_.insert(labels.begin(), labels.end());
  // One process may serve several windows and report its end to each: a
  // window whose end has come meanwhile has a new process, left alone.
  for (const auto& label : labels) {
    if (!replacing_.contains(label)) continue;
    if (platform::Window* window = app_.find_window(label)) window->end_web_process();
  }
}

void PageRecoveries::closed(const std::string& label) {
  replacing_.erase(label);
  windows_.erase(label);
  heartbeats_.erase(label);
  showing_.erase(label);
}

void PageRecoveries::apply(const std::string& label, const Step& step) {
  if (step.what == Step::Do::Nothing) return;
  platform::Window* window = app_.find_window(label);
  if (window == nullptr) return;
  if (step.what == Step::Do::Load) {
    window->load_url(step.address);
  } else {
    window->show_own_page(offline_page(step.trouble, step.detail, step.address, step.retrying));
  }
  if (!step.delay) return;
  // Rounding up keeps a retry from coming early. The callback captures this object and the label
  // rather than the map entry, which closed() may erase; the object itself has to outlive what it
  // posts.
  app_.post_after(std::chrono::ceil<std::chrono::milliseconds>(*step.delay),
                  [this, label, timer = step.timer] {
                    auto it = windows_.find(label);
                    if (it != windows_.end()) apply(label, it->second.retry_due(timer));
                  });
}

void PageRecoveries::apply(const std::string& label, const Heartbeat::Step& step) {
  platform::Window* window = app_.find_window(label);
  if (window == nullptr) return;
  // Each callback finds the window's heartbeat anew: the window may have
  // gone, and the heartbeat with it.
  const auto heartbeat = [this, label](auto&& then) {
    // The step that `then` returns is applied in turn, which keeps the cycle going: an answer arms
    // the next wait, and a due timer sends the next beat.
    return [this, label, then](auto&&... args) {
      auto it = heartbeats_.find(label);
      if (it != heartbeats_.end()) apply(label, then(it->second, args...));
    };
  };
  switch (step.what) {
    case Heartbeat::Step::Do::Nothing: break;
    case Heartbeat::Step::Do::Beat:
      // The script's result is ignored; that the page ran it at all is the answer.
      window->evaluate_script("0", heartbeat([beat = step.beat](Heartbeat& h, const auto&) {
                                return h.answered(beat);
                              }));
      break;
    case Heartbeat::Step::Do::EndProcess:
      log_.write(
          "korvel: the page of window `" + label + "` has not answered for " +
          std::to_string(
              std::chrono::duration_cast<std::chrono::seconds>(Heartbeat::kHungAfter).count()) +
          " s; ending its web process");
      window->end_web_process();
      break;
  }
  // After a beat, the script's answer and this timer race. An answer restarts the heartbeat under
  // a new timer number, while a timer that comes first leaves Beating, so whichever is later has
  // no effect.
  if (step.delay)
    app_.post_after(std::chrono::ceil<std::chrono::milliseconds>(*step.delay),
                    heartbeat([timer = step.timer](Heartbeat& h) { return h.timer_due(timer); }));
}

}  // namespace korvel::app
