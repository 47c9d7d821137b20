/*
 * Builds the advert table definition and inserts one advert row for the dataset tests. AdvertSpec
 * returns a TableSpec that callers pass to CreateTable. AddAdvert needs a table that is already
 * open on such a spec, because it fills fields by name and then posts the row.
 */
#include "table_fixture.h"

namespace kvtest {

using namespace kv;

TableSpec AdvertSpec(const std::string& password) {
  TableSpec definition;
  definition.fields = {MakeField("Id", ftInteger, 0, fstAutoInc), MakeField("Place", ftString, 40),
                 MakeField("Street_nr", ftString, 40), MakeField("Price", ftInteger),
                 MakeField("Found", ftTimestamp), MakeField("Text", ftBlob, 0, fstMemo),
                 MakeField("Picture", ftBlob)};
  // Index 5 is the Text memo, counted in the order of the list above, so the position must follow
  // any change to that list.
  definition.fields[5].Compression = 6;
  definition.primary.fields = {"Id"};
  IndexSpec address;
  address.name = "ByAddress";
  address.fields = {"Place", "Street_nr"};
  address.caseInsensitive = true;
  IndexSpec price;
  price.name = "ByPrice";
  price.fields = {"Price"};
  definition.indexes = {address, price};
  definition.password = password;
  return definition;
}

void AddAdvert(TTable& t, const std::string& place, const std::string& street, int price,
               const std::string& text, const std::string& picture) {
  t.Insert();
  t.FieldByName("Place").SetAsString(place);
  t.FieldByName("Street_nr").SetAsString(street);
  t.FieldByName("Price").SetAsInteger(price);
  // An empty text or picture leaves the blob field unassigned. The row then never holds an empty
  // blob written on purpose.
  if (!text.empty()) t.FieldByName("Text").SetAsString(text);
  if (!picture.empty()) t.FieldByName("Picture").SetAsString(picture);
  t.Post();
}

}  // namespace kvtest
