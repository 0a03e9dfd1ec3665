#include "page_fixture.h"

#include "page_helpers.h"
#include "resources.h"

#include <QDir>

namespace veltrano::testing {

bool PageFixture::set_up_page()
{
    work_ = std::make_unique<QTemporaryDir>();
    if (!work_->isValid())
        return false;
    QDir::setCurrent(work_->path());
    set_resource_base_dir(QString());
    dialogs_ = install_scripted_dialogs();
    root_ = std::make_unique<gui::RootWindow>();
    return true;
}

void PageFixture::tear_down_page()
{
    root_.reset();
    flush_deletes();
    set_resource_base_dir(QString());
}

}  // namespace veltrano::testing
