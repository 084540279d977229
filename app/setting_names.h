/*
 * Lists the value names under which settings are read and written. Each is a constant in namespace
 * setting whose text is the stored name itself, so the C++ identifier may change but the string
 * may not without losing values already stored. As inline constexpr arrays, each has one
 * definition shared by every file that includes the header, and each converts to a const char* or
 * string_view wherever a name is expected. For example, RememberLastNumber in settings.cpp writes
 * setting::LastCalledNumber under kRootKey.
 */
#pragma once
// Names of the stored settings values, exactly as they are stored. The
// account value's name is kAccountValueName (builtin_constants.h).

namespace setting {

inline constexpr char Language[] = "Language";
inline constexpr char Skin[] = "Skin";
// Settings reads refuse a value of another type with -1. So a name read through ReadNumber must
// stay stored as a number, and one read through ReadText must stay stored as text.
inline constexpr char AllowMultipleRuns[] = "AllowMultipleRuns";
inline constexpr char Servers[] = "Servers";
inline constexpr char Server[] = "Server";
inline constexpr char Username[] = "Username";
inline constexpr char Authdata[] = "Authdata";
inline constexpr char AuthdataKey[] = "AuthdataKey";
inline constexpr char DirectoryKey[] = "DirectoryKey";
inline constexpr char LogonPassword[] = "LogonPassword";
inline constexpr char AutoLogon[] = "AutoLogon";
// The salted slow hash of the logon password (platform/password_hash.h);
// once it is stored, `LogonPassword` is only a random stamp for `AutoLogon`.
inline constexpr char LogonPasswordHash[] = "LogonPasswordHash";
inline constexpr char LogPackets[] = "LogPackets";
inline constexpr char ProcessPriority[] = "ProcessPriority";
inline constexpr char Port[] = "Port";
inline constexpr char ForcePort[] = "ForcePort";
inline constexpr char UserStatus[] = "UserStatus";
inline constexpr char RefuseMessage[] = "RefuseMessage";
inline constexpr char Autoanswer[] = "Autoanswer";
inline constexpr char AutoacceptAll[] = "AutoacceptAll";
inline constexpr char OfflineCallSMS[] = "OfflineCallSMS";
inline constexpr char Handsfree[] = "Handsfree";
inline constexpr char NoShortcuts[] = "NoShortcuts";
inline constexpr char RecLevel[] = "RecLevel";
inline constexpr char RecLevelHandsfree[] = "RecLevelHandsfree";
inline constexpr char Volume[] = "Volume";
inline constexpr char VolumeHandsfree[] = "VolumeHandsfree";
inline constexpr char Codec[] = "Codec";
inline constexpr char InGain[] = "InGain";
inline constexpr char OutGain[] = "OutGain";
inline constexpr char RingingFile[] = "RingingFile";
inline constexpr char InternalRinger[] = "InternalRinger";
inline constexpr char NoRinger[] = "NoRinger";
inline constexpr char PlayDevice[] = "PlayDevice";
inline constexpr char RecordDevice[] = "RecordDevice";
inline constexpr char RecordLine[] = "RecordLine";
inline constexpr char PlayDeviceHandsfree[] = "PlayDeviceHandsfree";
inline constexpr char RecordDeviceHandsfree[] = "RecordDeviceHandsfree";
inline constexpr char RecordLineHandsfree[] = "RecordLineHandsfree";
inline constexpr char Maxkbps[] = "Maxkbps";
inline constexpr char InputThreshold[] = "InputThreshold";
inline constexpr char FramesPerPacket[] = "FramesPerPacket";
inline constexpr char MaxDelay[] = "MaxDelay";
inline constexpr char InitialDelay[] = "InitialDelay";
inline constexpr char AMActive[] = "AMActive";
inline constexpr char CFNA[] = "CFNA";
inline constexpr char CFNAWait[] = "CFNAWait";
inline constexpr char CFNANumber[] = "CFNANumber";
inline constexpr char CLIR[] = "CLIR";
inline constexpr char RefuseCLIR[] = "RefuseCLIR";
inline constexpr char VideoInDevice[] = "VideoInDevice";
inline constexpr char UseDirectDraw[] = "UseDirectDraw";
inline constexpr char Brightness[] = "Brightness";
inline constexpr char Contrast[] = "Contrast";
inline constexpr char AutoIPAddress[] = "AutoIPAddress";
inline constexpr char IPAddress[] = "IPAddress";
inline constexpr char AMMsg[] = "AMMsg";
// RememberLastNumber cuts the text to kNumberTextMax characters before storing it under this name.
// RecallLastNumber uses only the copy held in memory.
inline constexpr char LastCalledNumber[] = "LastCalledNumber";
inline constexpr char NewOnTop[] = "NewOnTop";
inline constexpr char SoundsMuteMask[] = "SoundsMuteMask";
inline constexpr char SoundScheme[] = "SoundScheme";
inline constexpr char MainWndAlwaysOnTop[] = "MainWndAlwaysOnTop";
inline constexpr char KeepVideoAspectRatio[] = "KeepVideoAspectRatio";
inline constexpr char NotifyLogons[] = "NotifyLogons";
inline constexpr char BackgroundFile[] = "BackgroundFile";
// Window sizes are not kept under this name. SaveWindowSize stores each window's packed size,
// named after the window, under kWindowsSizesSubkey, and RestoreDefaults deletes that whole key.
inline constexpr char WindowPos[] = "WindowPos";
inline constexpr char LastVersion[] = "LastVersion";
// Where upgrades are fetched (an HTTPS folder) and the Ed25519 key, in
// base64, that must have signed their manifest.
inline constexpr char UpgradeUrl[] = "UpgradeUrl";
inline constexpr char UpgradeKey[] = "UpgradeKey";
inline constexpr char DefaultTZList[] = "DefaultTZList";

}  // namespace setting
