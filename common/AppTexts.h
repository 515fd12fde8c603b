#pragma once

#include <QLatin1String>

// The program's title and the status texts a link row shows. Every library
// takes them from here, so a text the rows are compared against is written once.
namespace AppTexts {
inline constexpr QLatin1String Title("Haulwise Download Manager");
} // namespace AppTexts

// The program's version: shown as major "." minor ".0." revision (1.0.0.0).
namespace AppVersion {
inline constexpr int Major = 1;
inline constexpr int Minor = 0;
inline constexpr int Revision = 0;
} // namespace AppVersion

namespace ItemStatus {
inline constexpr QLatin1String Waiting("Waiting");
inline constexpr QLatin1String Starting("Starting...");
inline constexpr QLatin1String Connecting("Connecting...");
inline constexpr QLatin1String Complete("Complete");
inline constexpr QLatin1String Stopped("Stopped");
inline constexpr QLatin1String ConnectionError("Connection Error");
inline constexpr QLatin1String Error("Error");
// 4Shared writes its failures in capitals.
inline constexpr QLatin1String ErrorCapitals("ERROR");
inline constexpr QLatin1String NotFound("Not Found");
inline constexpr QLatin1String Wait5Minutes("Wait 5 Minutes");
// Youtube's own: its age check, and its refusal of the browser.
inline constexpr QLatin1String LoginRequired("Login Required");
inline constexpr QLatin1String UpgradeBrowser("Upgrade IE Browser");
// "Wait " + seconds + " Seconds"; "Wait " + minutes + " Minutes"; "Stopped(" + percent + "%)".
inline constexpr QLatin1String WaitPrefix("Wait ");
inline constexpr QLatin1String SecondsSuffix(" Seconds");
inline constexpr QLatin1String MinutesSuffix(" Minutes");
inline constexpr QLatin1String SoFarSuffix(" so far");
} // namespace ItemStatus
