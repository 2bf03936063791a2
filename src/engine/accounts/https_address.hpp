#pragma once
// The one check for the HTTPS addresses of CalDAV and CardDAV servers, used when an account is
// validated, when accounts.json is loaded, and by the DAV client for the addresses it follows.
//
// An address is taken only over HTTPS, with a host, and without anything that would put a
// secret or a surprise into the request line: no user name, no password, no query, no
// fragment, no port 0.

#include <string_view>

#include <boost/system/result.hpp>
#include <boost/url/url.hpp>

namespace mervok {

enum class HttpsAddressFault {
  unparseable,  // not an address at all
  refused,      // an address, but not one the rules above allow
};

// Parses an already trimmed text. The answer has its scheme in lower case and no port when
// the port was the HTTPS default (443).
boost::system::result<boost::urls::url, HttpsAddressFault> https_address_parse(std::string_view text);

}  // namespace mervok
