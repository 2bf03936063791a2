#include "engine/mime/dates.hpp"

#include <array>
#include <cstdlib>

namespace mervok::mime {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at `pos`.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (!is_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  out = value;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Writes `value` in `width` digits, zero-padded, as a non-negative number.
void put_digits(std::string& out, long value, int width) {
  std::array<char, 8> digits{};
  for (int i = width - 1; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits.data(), static_cast<std::size_t>(width));
}

}  // namespace

std::string date_fields_text(const DateFields& f, long offset_minutes, bool zero_as_z) {
  // Written by hand: formatting every date of a long folder through printf showed in its
  // history's profile.
  std::string out;
  out.reserve(25);
  put_digits(out, f.year, 4);
  out.push_back('-');
  put_digits(out, f.month, 2);
  out.push_back('-');
  put_digits(out, f.day, 2);
  out.push_back('T');
  put_digits(out, f.hour, 2);
  out.push_back(':');
  put_digits(out, f.minute, 2);
  out.push_back(':');
  put_digits(out, f.second, 2);
  if (offset_minutes == 0 && zero_as_z) {
    out.push_back('Z');
    return out;
  }
  const long magnitude = std::labs(offset_minutes);
  out.push_back(offset_minutes < 0 ? '-' : '+');
  put_digits(out, magnitude / 60, 2);
  out.push_back(':');
  put_digits(out, magnitude % 60, 2);
  return out;
}

std::string date_text(GDateTime* value) {
  if (value == nullptr) return {};
  const GTimeSpan offset = g_date_time_get_utc_offset(value);
  const long offset_minutes = static_cast<long>(offset / G_TIME_SPAN_MINUTE);
  DateFields fields;
  g_date_time_get_ymd(value, &fields.year, &fields.month, &fields.day);
  fields.hour = g_date_time_get_hour(value);
  fields.minute = g_date_time_get_minute(value);
  fields.second = g_date_time_get_second(value);
  return date_fields_text(fields, offset_minutes, true);
}

std::optional<std::string> header_date_text(std::string_view raw) {
  gmime_ready();
  const std::string text(raw);
  GDateTimePtr value(g_mime_utils_header_decode_date(text.c_str()));
  if (!value) return std::nullopt;
  return date_text(value.get());
}

std::optional<std::string> internal_date_text(std::string_view text) {
  std::size_t pos = 0;
  int day = 0;
  if (pos < text.size() && text[pos] == ' ') {
    ++pos;
    if (!read_digits(text, pos, 1, day)) return std::nullopt;
  } else if (pos + 1 < text.size() && is_digit(text[pos]) && is_digit(text[pos + 1])) {
    if (!read_digits(text, pos, 2, day)) return std::nullopt;
  } else if (!read_digits(text, pos, 1, day)) {
    return std::nullopt;
  }
  if (!expect(text, pos, '-') || pos + 3 > text.size()) return std::nullopt;
  int month = 0;
  const std::string_view month_name = text.substr(pos, 3);
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (month_name == kMonths[i]) month = static_cast<int>(i) + 1;
  }
  if (month == 0) return std::nullopt;
  pos += 3;
  int year = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offset_hours = 0;
  int offset_mins = 0;
  if (!expect(text, pos, '-') || !read_digits(text, pos, 4, year) || !expect(text, pos, ' ') ||
      !read_digits(text, pos, 2, hour) || !expect(text, pos, ':') || !read_digits(text, pos, 2, minute) ||
      !expect(text, pos, ':') || !read_digits(text, pos, 2, second) || !expect(text, pos, ' ')) {
    return std::nullopt;
  }
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
  const bool west = text[pos] == '-';
  ++pos;
  if (!read_digits(text, pos, 2, offset_hours) || !read_digits(text, pos, 2, offset_mins) || pos != text.size()) {
    return std::nullopt;
  }
  if (day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 59 || offset_hours > 23 ||
      offset_mins > 59) {
    return std::nullopt;
  }
  const long offset = (offset_hours * 60L + offset_mins) * (west ? -1 : 1);
  return date_fields_text(DateFields{year, month, day, hour, minute, second}, offset, false);
}

}  // namespace mervok::mime
