#pragma once

// How a page fetch ended.
enum class FetchOutcome {
    Received,  // complete, status 200
    BadStatus, // complete, any other status
    Halted,    // the user stopped the service: the row shows "Stopped", the service stays idle
    Expired,   // the shared time-out: "Connection Error", the service moves on
};
