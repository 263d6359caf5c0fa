# The fixtures and fakes that test programs of several libraries share, each compiled once for all
# of them. Included by every program that links one of them.
include_guard(GLOBAL)
set(qv_tests ${PROJECT_SOURCE_DIR}/tests)
qv_add_test_fixtures(qv_deploy_test_fixtures
  SOURCES ${qv_tests}/deploy/fault_fs.cpp
  DEPS qv::deploy)
qv_add_test_fixtures(qv_store_test_fixtures
  SOURCES ${qv_tests}/store/repo_fixture.cpp
  DEPS qv::store qv::manifest
  INCLUDES ${qv_tests}/store)
qv_add_test_fixtures(qv_core_test_fixtures
  SOURCES ${qv_tests}/core/core_ports_fixture.cpp ${qv_tests}/core/fake_ports.cpp ${qv_tests}/core/failing_repo.cpp
    ${qv_tests}/core/deploy_fixture.cpp
  DEPS qv::core qv::store qv::archive qv_store_test_fixtures
  INCLUDES ${qv_tests}/core ${qv_tests}/store ${qv_tests}/gsd ${qv_tests}/game)
qv_add_test_fixtures(qv_backend_test_fixtures
  SOURCES ${qv_tests}/support/stub_backend.cpp ${qv_tests}/backend/job_fixture.cpp
  DEPS qv::backend)
