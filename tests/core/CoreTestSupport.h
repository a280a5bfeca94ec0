#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/FileProperty.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Files.h"
#include "fnd/PropertyList.h"
#include "fnd/UserDefaults.h"
#include "support/TestSupport.h"

namespace kvtest {

// A fresh app home with Documents/ and Library/, global paths and settings pointed at it.
class HomeTest : public ::testing::Test {
protected:
    void SetUp() override { useDevice(fnd::DeviceFacts::Idiom::Phone, 1.0); }

    void useDevice(fnd::DeviceFacts::Idiom idiom, double scale, std::string model = "iPhone") {
        fnd::DeviceFacts facts;
        facts.idiom = idiom;
        facts.screenScale = scale;
        facts.model = std::move(model);
        fnd::setDeviceFacts(facts);
        fnd::setHomeDirectory(home.str());
        std::filesystem::create_directories(home / "Documents");
        std::filesystem::create_directories(home / "Library");
        korvane::initGlobalPaths();
        korvane::resetCachedVersionDatesForTesting();
        fnd::UserDefaults::standard().resetForTesting();
        korvane::Preferences::reloadDefaultValues();
    }

    std::string docs(const std::string& rel = "") const {
        return rel.empty() ? korvane::getDocumentsPath() : korvane::getDocumentsPath() + "/" + rel;
    }

    TempDir home;
};

// A field of a book's record as the file on disk holds it (a FileProperty loaded now would take a
// refused write's waiting fields instead); nullopt without the file or the field.
inline std::optional<std::int64_t> recordFieldOnDisk(const std::string& book, const std::string& field) {
    const auto file = korvane::FileProperty::propertyFilePath(book);
    if (!file || !fnd::fileExists(*file)) return std::nullopt;
    const auto record = fnd::readPropertyListFile(*file);
    const fnd::Value* value = record && record->isDictionary() ? record->find(field) : nullptr;
    return value ? std::optional<std::int64_t>(value->toInteger()) : std::nullopt;
}

}  // namespace kvtest
