#pragma once
// An open install-wizard session of the demo: the session as it was answered and the picked file.
#include <string>

#include "qv/backend/install/wizard_session.hpp"

namespace qv::demo {

struct DemoWizard {
  backend::WizardSession session;
  std::string path;
  friend bool operator==(const DemoWizard&, const DemoWizard&) = default;
};

}  // namespace qv::demo
