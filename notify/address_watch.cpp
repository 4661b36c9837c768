#include "notify/address_watch.h"

#include <algorithm>
#include <utility>

namespace brimlow {
namespace {

// Rows deleted from the list are never seen again: keep the state to the rows there are.
template <typename Map>
void forget_unseen(Map& addresses, std::uint64_t pass) {
  std::erase_if(addresses, [&](const auto& entry) { return entry.second.seen_in_pass != pass; });
}

Notice notice_of(Notice::Kind kind, const CheckSeen& check) {
  Notice notice;
  notice.kind = kind;
  notice.row_id = check.row_id;
  notice.url = check.url;
  notice.status = check.status;
  notice.at_utc = check.at_utc;
  return notice;
}

// A clock set back while an address was down counts as no time at all.
std::int64_t seconds_between(std::int64_t from, std::int64_t to) {
  return std::max<std::int64_t>(0, to - from);
}

}  // namespace

AddressWatch::Address& AddressWatch::address(const CheckSeen& check) {
  Address& address = addresses_[check.row_id];
  address.seen_in_pass = pass_;
  address.url = check.url;
  return address;
}

void AddressWatch::follow(const CheckSeen& check, std::vector<Notice>& out) {
  Address& entry = address(check);
  if (check.passed) {
    if (entry.down) {
      Notice back = notice_of(Notice::Kind::kBackUp, check);
      back.down_seconds = seconds_between(entry.down_since, check.at_utc);
      out.push_back(std::move(back));
    }
    entry.down = false;
  } else if (!entry.down) {
    entry.down = true;
    entry.down_since = check.at_utc;
    out.push_back(notice_of(Notice::Kind::kDown, check));
  }
}

std::vector<Notice> AddressWatch::check_done(const CheckSeen& check) {
  if (offline_) return check_while_offline(check);
  if (!check.passed && check.peer_unreached && !pass_reached_peer_) {
    // Unjudged until a check of this pass reaches a peer or the pass ends unreached.
    address(check);
    unreached_.push_back(check);
    return {};
  }
  std::vector<Notice> out;
  if (!pass_reached_peer_) {
    // The network works: the addresses before this one are down for their own reasons.
    pass_reached_peer_ = true;
    for (const CheckSeen& earlier : unreached_) follow(earlier, out);
    unreached_.clear();
  }
  follow(check, out);
  return out;
}

std::vector<Text> AddressWatch::unchecked_while_offline() const {
  std::vector<std::pair<std::uint64_t, Text>> rows;
  for (const auto& [row_id, entry] : addresses_) {
    if (!entry.reached_while_offline) rows.emplace_back(row_id, entry.url);
  }
  std::sort(rows.begin(), rows.end());
  std::vector<Text> urls;
  for (auto& row : rows) urls.push_back(std::move(row.second));
  return urls;
}

std::vector<Notice> AddressWatch::check_while_offline(const CheckSeen& check) {
  Address& entry = address(check);
  if (!check.peer_unreached) entry.reached_while_offline = true;
  if (check.passed) {
    offline_ = false;
    pass_reached_peer_ = true;
    // The ones unreached earlier in this pass may have failed before the network came
    // back: named as unchecked, judged at their next check.
    unreached_.clear();
    Notice back = notice_of(Notice::Kind::kNetworkBack, check);
    back.held = std::exchange(held_, {});
    back.unchecked = unchecked_while_offline();
    if (entry.down) {
      // Down before the outage: back up now. Gone down only during it: nothing changed.
      const auto held_down = std::find_if(back.held.begin(), back.held.end(), [&](const Notice& n) {
        return n.row_id == check.row_id;
      });
      if (held_down != back.held.end()) {
        back.held.erase(held_down);
      } else {
        Notice up = notice_of(Notice::Kind::kBackUp, check);
        up.down_seconds = seconds_between(entry.down_since, check.at_utc);
        back.held.push_back(std::move(up));
      }
      entry.down = false;
    }
    return {std::move(back)};
  }
  // An unreached check proves nothing while this computer's network is out (unless a
  // witness answers at the pass's end); one that got an answer and failed is a real
  // change, told when the network is back.
  if (check.peer_unreached) {
    unreached_.push_back(check);
  } else if (!entry.down) {
    entry.down = true;
    entry.down_since = check.at_utc;
    held_.push_back(notice_of(Notice::Kind::kDown, check));
  }
  return {};
}

Notice AddressWatch::network_back_at_pass_end() {
  offline_ = false;
  Notice back = notice_of(Notice::Kind::kNetworkBack, unreached_.back());
  back.row_id = 0;
  back.url.clear();
  back.held = std::exchange(held_, {});
  for (const CheckSeen& check : unreached_) {
    Address& entry = addresses_[check.row_id];
    entry.reached_while_offline = true;  // judged now
    if (!entry.down) {
      entry.down = true;
      entry.down_since = check.at_utc;
      back.held.push_back(notice_of(Notice::Kind::kDown, check));
    }
  }
  back.unchecked = unchecked_while_offline();
  return back;
}

std::vector<Notice> AddressWatch::pass_done(const AskWitnesses& ask) {
  std::vector<Notice> out;
  const auto witnesses = [&] { return ask ? ask() : WitnessAnswer::kNoWitness; };
  if (offline_ && !unreached_.empty()) {
    if (witnesses() == WitnessAnswer::kAnswered) out.push_back(network_back_at_pass_end());
  } else if (!offline_ && !pass_reached_peer_ && !unreached_.empty()) {
    const WitnessAnswer answer = witnesses();
    if (answer == WitnessAnswer::kAnswered) {
      // This computer reaches the notices' hosts: the sites themselves are down.
      for (const CheckSeen& check : unreached_) follow(check, out);
    } else {
      // No check of the pass reached anyone: the unjudged failures are dropped, once.
      offline_ = true;
      for (auto& entry : addresses_) entry.second.reached_while_offline = false;
      Notice offline = notice_of(Notice::Kind::kOffline, unreached_.back());
      offline.row_id = 0;
      offline.url.clear();
      offline.witnesses_silent = answer == WitnessAnswer::kSilent;
      out.push_back(std::move(offline));
    }
  }
  unreached_.clear();
  pass_reached_peer_ = false;
  forget_unseen(addresses_, pass_);
  ++pass_;
  return out;
}

void AddressWatch::pass_abandoned() {
  unreached_.clear();
  pass_reached_peer_ = false;
  ++pass_;
}

MailDecision MailWatch::check_done(const CheckSeen& check, bool shared_alert, bool per_address,
                                   bool notify_recovery) {
  Address& entry = addresses_[check.row_id];
  entry.seen_in_pass = pass_;
  MailDecision decision;
  if (!check.passed) {
    decision.alert = per_address ? !entry.failing : shared_alert;
    if (!entry.failing) entry.down_since = check.at_utc;
    entry.failing = true;
    entry.alerted = entry.alerted || decision.alert;
    return decision;
  }
  if (entry.failing && entry.alerted && notify_recovery) {
    decision.recovery = true;
    decision.down_seconds = seconds_between(entry.down_since, check.at_utc);
  }
  entry.failing = false;
  entry.alerted = false;
  return decision;
}

void MailWatch::pass_done() {
  forget_unseen(addresses_, pass_);
  ++pass_;
}

}  // namespace brimlow
