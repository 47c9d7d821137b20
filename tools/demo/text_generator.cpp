/*
 * Draws the random facts of one dwelling and builds Dutch advert text and property lines from
 * them, so the type, rooms, areas, label and garden side agree everywhere. The caller draws a
 * Dwelling with RandomDwelling first and passes it to AdvertText and PropertyLines, and neither of
 * them changes it. All choices come from the caller's Random, so the order of calls and the number
 * of draws inside each one decide the output for a seed. Strings are UTF-8, and the advert text
 * uses CRLF line breaks.
 */
#include "tools/demo/text_generator.h"

#include <algorithm>

namespace kv::demo {
namespace {

// Street names without numbers; a few hold non-ASCII letters (ä, ç) in UTF-8.
const std::vector<std::string> kStreets = {
    "Kerkstraat", "Dorpsstraat", "Molenweg", "Stationsweg", "Schoolstraat", "Hoofdstraat",
    "Julianastraat", "Wilhelminastraat", "Beatrixstraat", "Nieuwstraat", "Marktstraat",
    "Oranjestraat", "Emmastraat", "Kastanjelaan", "Eikenlaan", "Beukenlaan", "Lindenlaan",
    "Berkenlaan", "Esdoornlaan", "Populierenlaan", "Wilgenlaan", "Parallelweg", "Industrieweg",
    "Sportlaan", "Vondelstraat", "Rembrandtlaan", "Van Goghstraat", "Mozartlaan",
    "Beethovenstraat", "Händelstraat", "Zonnebloemstraat", "Tulpstraat", "Rozenstraat",
    "Narcisstraat", "Merelstraat", "Lijsterstraat", "Spreeuwstraat", "Zwaluwstraat",
    "Meeuwenlaan", "Havenstraat", "Kanaalweg", "Dijkstraat", "Veldweg", "Zandstraat", "Heideweg",
    "Bosweg", "Kloosterstraat", "Brink", "Raadhuisstraat", "Nieuwe Gracht", "Oude Gracht",
    "Lange Nieuwstraat", "'t Zand", "Prins Bernhardlaan", "Koningin Julianalaan",
    "Prinses Irenestraat", "Gerrit van der Veenstraat", "Curaçaostraat", "Van Speijkstraat",
    "Burgemeester van Roijensingel", "Groenestraat", "Achterweg", "Poststraat", "Torenstraat",
    "Spoorstraat", "Watermolen", "Weidelaan", "Korenbloemstraat", "Boterbloem", "Reigerstraat"};

// Order matters: the weights in RandomDwelling pair with these entries by position.
const std::vector<std::string> kTypes = {
    "Tussenwoning", "Hoekwoning", "2-onder-1-kapwoning", "Vrijstaande woning", "Appartement",
    "Bovenwoning", "Benedenwoning", "Penthouse", "Woonboerderij", "Maisonnette", "Eindwoning",
    "Geschakelde woning"};

const std::vector<std::string> kSides = {"noorden", "noordoosten", "oosten", "zuidoosten",
                                         "zuiden", "zuidwesten", "westen", "noordwesten"};

// These five types count as flats: smaller room and area ranges, no plot, and a balcony instead of
// a back garden in the text.
bool IsApartment(const std::string& type) {
  return type == "Appartement" || type == "Bovenwoning" || type == "Benedenwoning" ||
         type == "Penthouse" || type == "Maisonnette";
}

}  // namespace

std::string RandomStreet(Random& rnd) { return rnd.Pick(kStreets); }

Dwelling RandomDwelling(Random& rnd) {
  Dwelling d;
  // The weights add up to 100, so they read as percentages: Tussenwoning 22, Appartement 20.
  d.type = kTypes[rnd.Weighted({22, 12, 12, 9, 20, 5, 5, 2, 2, 3, 5, 3})];
  bool flat = IsApartment(d.type);
  d.rooms = rnd.Range(flat ? 2 : 3, flat ? 5 : 8);
  // Bedrooms are rooms minus 1 or 2, but at least 1: a 2-room flat that draws 2 still gets 1
  // bedroom.
  d.bedrooms = std::max(1, d.rooms - rnd.Range(1, 2));
  d.livingArea = flat ? rnd.Range(45, 140) : rnd.Range(80, 260);
  // 0 means no plot, and AdvertText and PropertyLines then leave out the plot and outdoor lines.
  d.plotArea = flat ? 0 : rnd.Range(100, d.type == "Woonboerderij" ? 5000 : 900);
  // Volume is the living area times 3.0..3.8 in steps of a tenth: 110 m² with a draw of 34 gives
  // 374 m³.
  d.volume = d.livingArea * rnd.Range(30, 38) / 10;
  d.yearBuilt = rnd.Chance(15) ? rnd.Range(1880, 1939) : rnd.Range(1945, 2023);
  const char* labels[] = {"A+++", "A++", "A+", "A", "B", "C", "D", "E", "F", "G"};
  // Newer buildings get better labels: from 2015 the draw covers A+++..A, from 1990 A..D, and
  // older buildings B..G.
  int label = d.yearBuilt >= 2015 ? rnd.Range(0, 3) : d.yearBuilt >= 1990 ? rnd.Range(3, 6) : rnd.Range(4, 9);
  d.energyLabel = labels[label];
  d.gardenSide = rnd.Pick(kSides);
  // rental stays false here, so PropertyLines names the price Vraagprijs.
  return d;
}

std::string AdvertText(Random& rnd, const Dwelling& d, const std::string& street,
                       const std::string& place, const std::string& price) {
  bool flat = IsApartment(d.type);
  // All four openings are built before one is picked, and only Pick draws a number here.
  std::vector<std::string> openings = {
      "Op een gewilde locatie in " + place + " bieden wij deze " + (flat ? "ruime" : "sfeervolle") +
          " woning aan de " + street + " te koop aan.",
      "Welkom aan de " + street + "! Deze " + std::string(flat ? "lichte" : "goed onderhouden") +
          " " + d.type + " ligt op loopafstand van het centrum van " + place + ".",
      "Bent u op zoek naar een " + std::string(flat ? "instapklaar appartement" : "gezinswoning") +
          " in " + place + "? Dan is deze woning aan de " + street + " beslist een bezichtiging waard.",
      "In een rustige, kindvriendelijke buurt van " + place + " staat deze " + d.type +
          " met " + std::to_string(d.rooms) + " kamers."};
  std::string t = rnd.Pick(openings) + "\r\n\r\n";
  t += "De woning is gebouwd in " + std::to_string(d.yearBuilt) + " en heeft een woonoppervlakte van circa " +
       std::to_string(d.livingArea) + " m²";
  if (d.plotArea > 0) t += " op een perceel van " + std::to_string(d.plotArea) + " m²";
  t += ". ";
  // Both Range calls in this list run on every call, whichever sentences are picked later, so they
  // always use two draws.
  std::vector<std::string> middle = {
      "De woonkamer is licht dankzij de grote raampartijen en heeft een houten vloer.",
      "De open keuken is in " + std::to_string(rnd.Range(2010, 2023)) +
          " vernieuwd en voorzien van inbouwapparatuur (vaatwasser, combimagnetron, inductiekookplaat).",
      "Op de eerste verdieping bevinden zich " + std::to_string(d.bedrooms) +
          " slaapkamers en de badkamer met inloopdouche, wastafelmeubel en tweede toilet.",
      "De zolder is via een vaste trap bereikbaar en biedt ruimte voor een extra slaapkamer of werkplek.",
      "Het dak is geïsoleerd en de woning is grotendeels voorzien van dubbele beglazing.",
      "Er zijn " + std::to_string(rnd.Range(6, 16)) + " zonnepanelen aanwezig.",
      "Winkels, scholen en uitvalswegen liggen op korte afstand.",
      "Het station is op fietsafstand; met de bus bent u binnen twintig minuten in de binnenstad."};
  if (!flat)
    middle.push_back("De achtertuin ligt op het " + d.gardenSide +
                     " en heeft een stenen berging met achterom.");
  else
    middle.push_back("Het balkon ligt op het " + d.gardenSide + " en er is een eigen berging in de onderbouw.");
  // Three to six picks with replacement from middle, so a sentence can appear more than once.
  for (int k = rnd.Range(3, 6); k > 0; --k) t += rnd.Pick(middle) + " ";
  t += "\r\n\r\nKenmerken:\r\n";
  t += "- " + std::to_string(d.rooms) + " kamers, waarvan " + std::to_string(d.bedrooms) + " slaapkamers\r\n";
  t += "- energielabel " + d.energyLabel + "\r\n";
  t += "- CV-ketel (combi) uit " + std::to_string(rnd.Range(2008, 2023)) + "\r\n";
  if (!price.empty()) t += "- vraagprijs " + price + "\r\n";
  std::vector<std::string> closings = {
      "Interesse? Neem contact op met ons kantoor voor een bezichtiging.",
      "Aanvaarding in overleg. Deze informatie is door ons met de nodige zorgvuldigheid samengesteld; "
      "aan de inhoud kunnen geen rechten worden ontleend.",
      "Kom snel kijken, want deze woning zal niet lang te koop staan!",
      "Bezichtigen is mogelijk op werkdagen en op zaterdagochtend."};
  t += "\r\n" + rnd.Pick(closings);
  return t;
}

std::vector<PropertyLine> PropertyLines(Random& rnd, const Dwelling& d, const std::string& price,
                                        const std::string& offeredSince) {
  std::vector<PropertyLine> lines;
  // add appends in call order, which is the order the lines are listed in.
  auto add = [&](const char* h, const char* i, std::string v) { lines.push_back({h, i, std::move(v)}); };
  // An empty price shows as Prijs op aanvraag; the item name follows the rental flag.
  add("Overdracht", d.rental ? "Huurprijs" : "Vraagprijs", price.empty() ? "Prijs op aanvraag" : price);
  add("Overdracht", "Aangeboden sinds", offeredSince);
  add("Overdracht", "Status", rnd.Chance(80) ? "Beschikbaar" : "Onder bod");
  add("Overdracht", "Aanvaarding", rnd.Chance(70) ? "In overleg" : "Per direct");
  add("Bouw", "Soort woonhuis", d.type);
  add("Bouw", "Soort bouw", d.yearBuilt >= 2021 ? "Nieuwbouw" : "Bestaande bouw");
  add("Bouw", "Bouwjaar", std::to_string(d.yearBuilt));
  add("Oppervlakten en inhoud", "Wonen", std::to_string(d.livingArea) + " m²");
  if (d.plotArea > 0) add("Oppervlakten en inhoud", "Perceel", std::to_string(d.plotArea) + " m²");
  add("Oppervlakten en inhoud", "Inhoud", std::to_string(d.volume) + " m³");
  add("Indeling", "Aantal kamers", std::to_string(d.rooms) + " kamers (" + std::to_string(d.bedrooms) +
                                       " slaapkamers)");
  add("Indeling", "Aantal badkamers", std::to_string(rnd.Range(1, 2)) + " badkamer");
  add("Energie", "Energielabel", d.energyLabel);
  add("Energie", "Isolatie", rnd.Chance(50) ? "Dakisolatie, dubbel glas" : "Volledig geïsoleerd");
  add("Energie", "Verwarming", rnd.Chance(85) ? "Cv-ketel" : "Warmtepomp");
  // Outdoor lines appear only for dwellings with a plot, so flats get none.
  if (d.plotArea > 0) {
    add("Buitenruimte", "Ligging", rnd.Chance(50) ? "In woonwijk" : "Aan rustige weg");
    add("Buitenruimte", "Tuin", "Achtertuin");
    add("Buitenruimte", "Ligging tuin", "Gelegen op het " + d.gardenSide);
  }
  // 40% get a garage line; its kind is a second draw, taken only in that case.
  if (rnd.Chance(40)) add("Garage", "Soort garage", rnd.Chance(50) ? "Inpandig" : "Vrijstaand steen");
  return lines;
}

}  // namespace kv::demo
