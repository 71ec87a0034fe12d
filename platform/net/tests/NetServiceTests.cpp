/*
 * Checks the TXT record wire form in both directions, then follows services through the recording
 * publisher. The second test runs on a virtual clock and its own main run loop, so publish results
 * arrive only when the test drains that loop.
 */
#include <gtest/gtest.h>

#include "platform/net/NetService.h"
#include "platform/runloop/RunLoop.h"

using namespace platform;

TEST(TXTRecord, EncodesEntriesAndRefusesWhatHasNoWireForm) {
    auto data = dataFromTXTRecordDictionary(PlistDictionary{{"ID", "ZelmarThunderboltDevice:FacetC2"}, {"name", "Facet C"}});
    ASSERT_TRUE(data);
    // The length bytes count key, "=" and value: 3 + 31 = 34 (0x22) for the first entry, 5 + 7 =
    // 12 (0x0C) for the second.
    const std::string expected = std::string("\x22") + "ID=ZelmarThunderboltDevice:FacetC2" + "\x0C" + "name=Facet C";
    EXPECT_EQ(std::string(data->begin(), data->end()), expected);
    auto entries = TXTRecordEntries(*data);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->at(1), (std::pair<std::string, std::string>{"name", "Facet C"}));

    // An empty dictionary is valid and gives empty data, unlike the refusals below, which give
    // none.
    EXPECT_EQ(dataFromTXTRecordDictionary(PlistDictionary{}), Bytes{});
    // "name=" plus 260 characters makes 265, more than one length byte can express.
    EXPECT_FALSE(dataFromTXTRecordDictionary(PlistDictionary{{"name", std::string(260, 'x')}}));
    EXPECT_FALSE(dataFromTXTRecordDictionary(PlistDictionary{{"a=b", "c"}}));
    EXPECT_FALSE(dataFromTXTRecordDictionary(PlistDictionary{{"n", 3}}));
    EXPECT_FALSE(TXTRecordEntries(Bytes{5, 'a', '='}));  // length past the end
}

TEST(RecordingPublisher, RecordsPublicationTXTUpdatesAndStop) {
    VirtualClock clock;
    ScopedMainRunLoop main(clock);
    RecordingNetServicePublisher publisher;
    auto service = publisher.makeService("", "_ZelmarRemote._tcp.", "", 50123);
    int published = 0, stopped = 0;
    service->setDelegate({[&](NetService&) { ++published; }, nullptr, [&](NetService&) { ++stopped; }});
    ASSERT_TRUE(service->setTXTRecordData(*dataFromTXTRecordDictionary(PlistDictionary{{"ID", "U"}})));
    service->publish();
    EXPECT_TRUE(publisher.published().empty());  // the answer comes from the run loop
    main.loop().runUntilIdle();
    ASSERT_EQ(published, 1);
    ASSERT_EQ(publisher.published().size(), 1u);
    const auto record = publisher.published()[0];
    EXPECT_EQ(record.type, "_ZelmarRemote._tcp.");
    EXPECT_EQ(record.port, 50123);
    EXPECT_EQ(record.name, "Zelmar Test Host");
    EXPECT_EQ(service->name(), "Zelmar Test Host");
    EXPECT_EQ(record.txt, (Bytes{4, 'I', 'D', '=', 'U'}));

    // Unlike publishing, stopping reports to the delegate here without another run of the loop.
    service->stop();
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(publisher.published().empty());

    std::string failure;
    // Set before publish(), which takes up the failure; the delegate then hears the same text from
    // the loop.
    publisher.failNextPublish("name conflict");
    auto other = publisher.makeService("", "_ZelmarRemote._tcp.", "", 1);
    other->setDelegate({nullptr, [&](NetService&, const std::string& e) { failure = e; }, nullptr});
    other->publish();
    main.loop().runUntilIdle();
    EXPECT_EQ(failure, "name conflict");
}
