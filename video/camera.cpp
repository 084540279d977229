/*
 * Turns camera names into camera objects: listing probes "/dev" for V4L2 capture cards and appends
 * the test pattern, and opening tries the test-pattern name, then the "file:" prefix, then the
 * cards by name.
 */
#include "video/camera.h"

#include "video/test_pattern_camera.h"
#include "video/v4l2_camera.h"
#include "video/y4m_camera.h"

namespace {
constexpr char kDeviceFolder[] = "/dev";
}

std::vector<std::string> ListCameras() {
  std::vector<std::string> names;
  for (const V4l2CameraInfo& camera : ListV4l2Cameras(kDeviceFolder)) names.push_back(camera.name);
  names.push_back(kTestPatternCameraName);
  return names;
}

std::unique_ptr<Camera> OpenCamera(const std::string& name, const TickClock* clock, std::string* error) {
  if (name == kTestPatternCameraName) return std::make_unique<TestPatternCamera>(clock);
  // sizeof counts the closing NUL, hence the -1; a bare "file:" falls through to the card search
  // and fails there.
  if (name.rfind(kFileCameraPrefix, 0) == 0 && name.size() > sizeof kFileCameraPrefix - 1)
    return std::make_unique<Y4mCamera>(name.substr(sizeof kFileCameraPrefix - 1), clock);
  // When several cards share the name, the last one is taken.
  std::string path;
  for (const V4l2CameraInfo& camera : ListV4l2Cameras(kDeviceFolder))
    if (camera.name == name) path = camera.path;
  if (path.empty()) {
    if (error) *error = "no camera named \"" + name + "\"";
    return nullptr;
  }
  return std::make_unique<V4l2Camera>(path);
}
