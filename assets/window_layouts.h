#pragma once
// The layouts of the default skin's windows, one file each in layouts/.
// Windows without a layout of their own get the plain framed window of
// their size (DefaultSkinLayout's table).

#include "assets/skin_layout.h"

LayoutSection MainLayout();
LayoutSection ClosedMainLayout();
LayoutSection PopupLayout();
LayoutSection LogonLayout();
LayoutSection AboutLayout();
LayoutSection AddrbookLayout();
LayoutSection AbLayout();
LayoutSection LogviewLayout();
LayoutSection ChatLayout();
LayoutSection SmsLayout();
LayoutSection FileTransferLayout();
LayoutSection FileBrowserLayout();
LayoutSection KSearchLayout();
LayoutSection WorldTimeLayout();
LayoutSection AtwLayout();
LayoutSection DebugLayout();
LayoutSection QualityLayout();
LayoutSection UpdateLayout();
LayoutSection VideoLayout();
LayoutSection VideoMsgLayout();
LayoutSection VideoPlayerLayout();
LayoutSection PrefsLayout();
LayoutSection SecurityLayout();
LayoutSection SoundsLayout();
LayoutSection AdvancedLayout();
LayoutSection VoiceRecPlayLayout();
LayoutSection CallmgmtLayout();
LayoutSection CalltransferLayout();
