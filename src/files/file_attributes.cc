/*
 * Makes an open file's extended attributes equal to a wanted list and proves it by reading them
 * back. The current attributes are read first, surplus ones are removed, and missing or different
 * ones are set; a file that already matches is not touched. Both lists must be sorted by name,
 * because the final check compares them as whole vectors. The first call that fails ends the work,
 * and changes made before it stay in place.
 */
#include "files/file_attributes.h"

#include <algorithm>
#include <cerrno>

namespace kotune {

namespace {

// What a file system or the caller's rights do not allow, as against a call
// that went wrong.
bool not_allowed(int error) { return error == EPERM || error == EACCES || keeps_none(error); }

const Attribute* find(const std::vector<Attribute>& attributes, const std::string& name) {
  auto at = std::find_if(attributes.begin(), attributes.end(), [&](const Attribute& a) { return a.name == name; });
  return at == attributes.end() ? nullptr : &*at;
}

AttributeCopy problem(int error, const std::string& name) {
  return {not_allowed(error) ? AttributesGiven::refused : AttributesGiven::failed, error, name};
}

}  // namespace

Result<std::vector<Attribute>> read_attributes(FileSystem& fs, int fd, bool must_list) {
  Result<std::vector<std::string>> names = fs.list_attributes(fd);
  if (!names.ok()) {
    // A file system without attributes counts as an empty list, unless the caller must tell "none"
    // from "could not be listed".
    if (keeps_none(names.error) && !must_list) return {{}, 0};
    return {{}, names.error};
  }
  std::vector<Attribute> attributes;
  for (std::string& name : names.value) {
    Result<std::vector<std::uint8_t>> value = fs.get_attribute(fd, name);
    // Removed since it was listed.
    if (!value.ok() && value.error == ENODATA) continue;
    if (!value.ok()) return {{}, value.error};
    attributes.push_back({std::move(name), std::move(value.value)});
  }
  std::sort(attributes.begin(), attributes.end(), [](const Attribute& a, const Attribute& b) { return a.name < b.name; });
  return {std::move(attributes), 0};
}

AttributeCopy give_attributes(FileSystem& fs, int fd, const std::vector<Attribute>& wanted) {
  Result<std::vector<Attribute>> had = read_attributes(fs, fd);
  // An error in this first read is reported as failed even when it is one of permission, as no
  // attribute has been refused yet.
  if (!had.ok()) return {AttributesGiven::failed, had.error, ""};
  bool changed = false;
  for (const Attribute& extra : had.value) {
    if (find(wanted, extra.name) != nullptr) continue;
    Status removed = fs.remove_attribute(fd, extra.name);
    // ENODATA means that the attribute has gone in the meantime, which is the result wanted.
    if (!removed.ok() && removed.error != ENODATA) return problem(removed.error, extra.name);
    changed = true;
  }
  for (const Attribute& attribute : wanted) {
    const Attribute* now = find(had.value, attribute.name);
    if (now != nullptr && now->value == attribute.value) continue;
    Status set = fs.set_attribute(fd, attribute.name, attribute.value);
    if (!set.ok()) return problem(set.error, attribute.name);
    changed = true;
  }
  if (!changed) return {};
  // Listing must succeed this time: with wanted empty, an error taken for an empty list would pass
  // as a match.
  Result<std::vector<Attribute>> now = read_attributes(fs, fd, true);
  // With wanted empty, changed can only come from a removal, so had.value holds at least one
  // attribute to name.
  if (!now.ok()) return problem(now.error, wanted.empty() ? had.value.front().name : wanted.front().name);
  if (now.value == wanted) return {};
  // The first that differs, to name it.
  for (const Attribute& attribute : wanted) {
    const Attribute* got = find(now.value, attribute.name);
    if (got == nullptr || *got != attribute) {
      return {AttributesGiven::refused, 0, attribute.name};
    }
  }
  for (const Attribute& extra : now.value) {
    if (find(wanted, extra.name) == nullptr) return {AttributesGiven::refused, 0, extra.name};
  }
  // Reached when both lists hold the same attributes but in another order, so there is none to
  // name.
  return {AttributesGiven::refused, 0, ""};
}

}  // namespace kotune
