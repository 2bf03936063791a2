#pragma once
// The callback through which a mailbox watcher reports that an account's inbox changed. The
// application core installs the one implementation (it runs the automatic rules, then tells
// the front end); the watchers only hold a shared reference to it.

#include <string>

namespace mervok {

class MailChangedNotifier {
 public:
  virtual ~MailChangedNotifier() = default;
  // Returns at once; the work it starts runs on the worker pool.
  virtual void mail_changed_notify(std::string account_id) = 0;
};

}  // namespace mervok
