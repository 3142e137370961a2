#include "component/cert_center.h"

namespace brisolt {

CCertCenter::~CCertCenter() { platform::ReleaseModule(module); }

}  // namespace brisolt
