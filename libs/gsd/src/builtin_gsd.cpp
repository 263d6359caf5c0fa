// The definition the program carries for "gta6" on the stable channel (revision 3). By default its
// key list is signed by the development key itself, so the backend, which trusts the production
// root alone, refuses it; only a trust set that holds the development key serves it. A release
// carries one signed under its own root's chain instead (the build setting QV_GSD_BUILTIN_ENVELOPE).
#include "qv/gsd/builtin.hpp"

namespace qv::gsd {

std::string_view builtin_gsd_envelope() {
#ifdef QV_GSD_BUILTIN_ENVELOPE_INC
  static constexpr char kRelease[] = {
#include QV_GSD_BUILTIN_ENVELOPE_INC
  };
  return std::string_view(kRelease, sizeof kRelease);
#else
  static constexpr std::string_view kText = R"gsd({
  "game": "gta6",
  "channel": "stable",
  "revision": 3,
  "body": "{\n  \"schemaVersion\": 1,\n  \"game\": \"gta6\",\n  \"displayName\": \"Grand Theft Auto VI\",\n  \"channel\": \"stable\",\n  \"revision\": 3,\n  \"publishedAt\": \"2026-12-03T00:00:00Z\",\n  \"provisional\": true,\n  \"stores\": {\n    \"steam\": {\n      \"appId\": null,\n      \"installDirNames\": [\"Grand Theft Auto VI\"],\n      \"detect\": {\"libraryVdf\": true},\n      \"launch\": \"steam://rungameid/{appId}\",\n      \"launchWithArgs\": \"steam://run/{appId}//{args}/\"\n    },\n    \"epic\": {\n      \"catalogItemId\": null,\n      \"appName\": null,\n      \"launch\": \"com.epicgames.launcher://apps/{appName}?action=launch&silent=true\"\n    },\n    \"rockstar\": {\n      \"registryKey\": \"HKLM\\\\SOFTWARE\\\\WOW6432Node\\\\Rockstar Games\\\\Grand Theft Auto VI\",\n      \"registryValue\": \"InstallFolder\",\n      \"defaultPaths\": [\"{programFiles}/Rockstar Games/Grand Theft Auto VI\"],\n      \"launcherExe\": \"{programFiles}/Rockstar Games/Launcher/LauncherPatcher.exe\",\n      \"launcherArgs\": []\n    }\n  },\n  \"executables\": [\"GTA6.exe\"],\n  \"processNames\": [\"GTA6.exe\"],\n  \"builds\": [\n    {\n      \"version\": \"1.0.100.0\",\n      \"exeSha256\": [\"5b1d1c0e4f3a2d9e8c7b6a5f4e3d2c1b0a9f8e7d6c5b4a3f2e1d0c9b8a7f6e5d\"],\n      \"status\": \"deprecated\",\n      \"source\": \"official\",\n      \"released\": \"2024-12-01T00:00:00Z\",\n      \"notes\": \"Launch build.\",\n      \"loaders\": {\"asi\": \"*\", \"script-hook\": \"*\"}\n    },\n    {\n      \"version\": \"1.0.110.0\",\n      \"exeSha256\": [\"8e2f4a6c8b0d2f4e6a8c0e2a4c6e8a0c2e4a6c8e0a2c4e6a8c0e2a4c6e8a0c2e\"],\n      \"status\": \"supported\",\n      \"source\": \"official\",\n      \"released\": \"2025-01-05T00:00:00Z\",\n      \"notes\": \"First title update.\",\n      \"loaders\": {\"asi\": \"*\", \"script-hook\": \"*\"}\n    },\n    {\n      \"version\": \"1.0.120.0\",\n      \"exeSha256\": [\"c3a5e7f9b1d3f5a7c9e1b3d5f7a9c1e3b5d7f9a1c3e5b7d9f1a3c5e7b9d1f3a5\"],\n      \"status\": \"supported\",\n      \"source\": \"official\",\n      \"released\": \"2025-02-20T00:00:00Z\",\n      \"notes\": \"Second title update.\",\n      \"loaders\": {\"asi\": \"*\", \"script-hook\": \"*\"}\n    }\n  ],\n  \"roots\": {\n    \"game\": {\"path\": \"{gameRoot}\", \"strategy\": \"file-overlay\", \"writable\": \"loader-only\"},\n    \"mods\": {\"path\": \"{gameRoot}/mods\", \"strategy\": \"file-overlay\"},\n    \"scripts\": {\"path\": \"{gameRoot}/scripts\", \"strategy\": \"loader-managed\", \"requiresLoader\": \"script-hook\"},\n    \"plugins\": {\"path\": \"{gameRoot}\", \"strategy\": \"loader-managed\", \"requiresLoader\": \"asi\", \"pattern\": \"*.asi\"},\n    \"documents\": {\"path\": \"{documents}/Rockstar Games/GTA VI\", \"strategy\": \"file-overlay\"}\n  },\n  \"launchModes\": {\n    \"modded\": {\"args\": []},\n    \"clean\": {\"args\": []}\n  },\n  \"heuristics\": {\n    \"legacyWizard\": {\n      \"mods\": [\"*.rpf\", \"dlcpacks/**\"],\n      \"plugins\": [\"*.asi\"],\n      \"scripts\": [\"*.lua\", \"*.js\"]\n    }\n  },\n  \"loaders\": [],\n  \"revocations\": {\"url\": \"http://127.0.0.1:8787/v1/revocations\"}\n}\n",
  "signature": "xOuzYQ92/jL+3bO9LNjep26Q3+n7tA3f7sraksCAwvGFrHT9rLMW5NX+yoGewk4RqQVMCQmt+kJ6toKT953IBA==",
  "keyId": "quorvel-dev-2026",
  "keyList": {
    "keys": [
      {
        "keyId": "quorvel-dev-2026",
        "publicKey": "GcRNpvKqzkT+fHYsWhzw7DLkGwkRX9pnw64H4aZFmqk=",
        "notBefore": "2026-01-01T00:00:00.000Z",
        "notAfter": "2036-01-01T00:00:00.000Z"
      }
    ],
    "issuedAt": "2026-01-01T00:00:00.000Z"
  },
  "keyListSignature": "TQo1mBUbfD7YtbYkoN4JDFh4HUJqxh64q9VcDbEwgIErCnEEvYMt2sOhwTJ+vBTKZoD0wGHNfnsBUywMGl6qDQ=="
}
)gsd";
  return kText;
#endif
}

}  // namespace qv::gsd
