// Pack materials built in memory, for the material tests and benchmark.
#pragma once

#include <string>
#include <vector>

#include "Scene/Scene.pb.h"

// One map of a pack material: kind name, texture names, channel, address bits.
struct TMapEntry
{
    std::string m_Kind;
    std::vector<std::string> m_Textures;
    int m_Channel = 0;
    int m_AddressModes = 0;
};

// A one-sided material with white colours, power 1 and the given maps;
// metadata only when not empty.
inline ScenePack::Material MaterialMessage(const std::string& name, const std::vector<TMapEntry>& maps,
                                           const std::string& metadata = std::string())
{
    ScenePack::Material message;
    message.set_name(name);
    for (ScenePack::Color* pColor : {message.mutable_diffuse(), message.mutable_ambient(), message.mutable_specular(),
                                     message.mutable_emissive()})
    {
        pColor->set_r(1.0f);
        pColor->set_g(1.0f);
        pColor->set_b(1.0f);
        pColor->set_a(1.0f);
    }
    message.set_power(1.0f);
    message.set_twosided(false);
    for (const TMapEntry& entry : maps)
    {
        ScenePack::TextureMap* pMap = message.add_texturemap();
        pMap->set_typename_(entry.m_Kind);
        pMap->set_texcoordchannel(entry.m_Channel);
        pMap->set_addressmodes(entry.m_AddressModes);
        for (const std::string& texture : entry.m_Textures)
            pMap->add_texture(texture);
    }
    if (!metadata.empty())
        message.set_metadata(metadata);
    return message;
}
