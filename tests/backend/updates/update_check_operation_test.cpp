// The real backend's update check over a real library.db, where it answers before asking the web
// service: signed out, and without any game install. The fake service fails every update query,
// so a query made anyway would turn the answer into an error.
#include <gtest/gtest.h>

#include "library_backend_fixture.hpp"
#include "qv/backend/library_records/mod_update.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/core/updates/update_service.hpp"

namespace qv::backend::test {
namespace {

class UpdateCheckOperation : public LibraryBackendTest {
 protected:
  void SetUp() override {
    LibraryBackendTest::SetUp();
    const core::CorePorts p = library_ports();
    install_service = std::make_shared<core::InstallService>(p);
    WiredServices wired = library_wiring(p);
    wired.updates = std::make_shared<core::UpdateService>(p, *install_service);
    rewire(std::move(wired));
  }

  std::shared_ptr<core::InstallService> install_service;
};

TEST_F(UpdateCheckOperation, WithoutAnInstallTheAnswerIsEmptyAndNothingIsAskedOrStored) {
  ASSERT_TRUE(repo->delete_install("i1"));
  auto checked = run(backend->updates_check());
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_TRUE(checked->empty());
  EXPECT_EQ(repo->get_setting("updates.i1").value(), std::nullopt);
}

TEST_F(UpdateCheckOperation, SignedOutIsRefusedBeforeAnyQuery) {
  sign_out();
  const AppError refused{ErrorCode::NotSignedIn, "Sign in to Quorvel to do this.", {}};
  EXPECT_EQ(run(backend->updates_check()).error(), refused);
  EXPECT_EQ(repo->get_setting("updates.i1").value(), std::nullopt);
}

}  // namespace
}  // namespace qv::backend::test
