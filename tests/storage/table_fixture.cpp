#include "table_fixture.h"

namespace kvtest {

using namespace kv;

TableSpec AdvertSpec(const std::string& password) {
  TableSpec spec;
  spec.fields = {MakeField("Id", ftInteger, 0, fstAutoInc), MakeField("Place", ftString, 40),
                 MakeField("Street_nr", ftString, 40), MakeField("Price", ftInteger),
                 MakeField("Found", ftTimestamp), MakeField("Text", ftBlob, 0, fstMemo),
                 MakeField("Picture", ftBlob)};
  spec.fields[5].Compression = 6;
  spec.primary.fields = {"Id"};
  IndexSpec address;
  address.name = "ByAddress";
  address.fields = {"Place", "Street_nr"};
  address.caseInsensitive = true;
  IndexSpec price;
  price.name = "ByPrice";
  price.fields = {"Price"};
  spec.indexes = {address, price};
  spec.password = password;
  return spec;
}

void AddAdvert(TTable& t, const std::string& place, const std::string& street, int price,
               const std::string& text, const std::string& picture) {
  t.Insert();
  t.FieldByName("Place").SetAsString(place);
  t.FieldByName("Street_nr").SetAsString(street);
  t.FieldByName("Price").SetAsInteger(price);
  if (!text.empty()) t.FieldByName("Text").SetAsString(text);
  if (!picture.empty()) t.FieldByName("Picture").SetAsString(picture);
  t.Post();
}

}  // namespace kvtest
