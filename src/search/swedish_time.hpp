// Sweden's local time, whatever the machine's zone: the time of every "today", and how the
// services' own times (Swedish local time unless they name a zone) are read.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvarnlo {

/// Sweden's local time at `utc`: Central European Time, with summer time from 01:00 UTC on the
/// last Sunday of March to 01:00 UTC on the last Sunday of October.
std::chrono::local_seconds swedish_local(std::chrono::sys_seconds utc);

/// The local time in Sweden (as swedish_local) at `now`, as "YYYY-MM-DDTHH:MM:SS".
std::string swedish_time_text(std::chrono::system_clock::time_point now);

/// The Swedish calendar date at `now`, as YYYYMMDD.
std::uint32_t swedish_date(std::chrono::system_clock::time_point now);

/// The Swedish calendar date of a service's date or date-time text, as YYYYMMDD: the date as
/// written when no zone follows the time (the services write Swedish time), else the day in
/// Sweden at that instant ("Z", "±HH:MM" or "±HHMM" after the time); 0 when the text does not
/// start with a date.
std::uint32_t swedish_date_of(std::string_view text);

/// The day swedish_date_of finds, as "YYYY-MM-DD": the date to show of a service's date-time
/// text, so that the day shown is the day counted. The first ten characters of `text` when it does
/// not start with a date.
std::string swedish_date_text(std::string_view text);

}  // namespace kvarnlo
