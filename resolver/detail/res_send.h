// Pieces of the query transport that the tests check on their own.
#pragma once

namespace nsw {

// Seconds the transport waits for the server at `place` (from 0) of a list
// of `server_count`: timeout * 2^place, divided by the count past the first
// place, at least 1. Every pass uses the same waits.
long long res_wait_seconds(int timeout, int place, int server_count);

// The highest descriptor the transport accepts (select's set).
int res_max_descriptor();

}  // namespace nsw
