// A courtyard for the bundled sample panoramas: tiled walls with a sign on each, a
// checkerboard floor, a lattice overhead and a sky with a sun. Every direction has sharp
// detail, so a seam, a mirrored face or a wrong scale shows at once.
// Part of Orvalund VR, under the same terms as the rest of its source.
//
// Render with +W2048 +H2048 and View=0..5 for the cube faces (front, right, back, left, top,
// bottom; top and bottom as seen looking up and down from the front), or +W4096 +H2048 and
// View=6 for the equirectangular panorama. The signs want DejaVuSans-Bold.ttf beside this file
// (or Font declared as another TrueType file).
// scripts/make_samples.sh does all of it.
//
// Coordinates: metres, the eye at the origin, +z ahead (the front face), +x to the right,
// +y up.

#version 3.7;

#ifndef (View) #declare View = 0; #end
#ifndef (Font) #declare Font = "DejaVuSans-Bold.ttf"; #end

global_settings { assumed_gamma 1.0 max_trace_level 5 ambient_light rgb 1 }

// ---- camera: one point, seven views

#switch (View)
  #case (0) camera { perspective location 0 direction z up y right x angle 90 } #break
  #case (1) camera { perspective location 0 direction x up y right -z angle 90 } #break
  #case (2) camera { perspective location 0 direction -z up y right -x angle 90 } #break
  #case (3) camera { perspective location 0 direction -x up y right z angle 90 } #break
  // Looking up from the front: the top of the picture is towards the back.
  #case (4) camera { perspective location 0 direction y up -z right x angle 90 } #break
  // Looking down from the front: the top of the picture is towards the front.
  #case (5) camera { perspective location 0 direction -y up z right x angle 90 } #break
  // The whole sphere, its centre column looking left, so that straight ahead is three
  // quarters of the way across and turning right moves to the right in the picture.
  #case (6) camera { spherical angle 360 180 location 0 direction -x up y right z } #break
#end

// ---- sky and sun

#declare SunPan = 30;         // degrees to the right of straight ahead
#declare SunElevation = 32;   // degrees above the horizon
#declare SunRadius = 3;       // degrees
#declare SunDir = vrotate(vrotate(z, <-SunElevation, 0, 0>), <0, SunPan, 0>);

sky_sphere {
  pigment {
    gradient y
    color_map {
      [0.00 srgb <0.62, 0.72, 0.86>]
      [0.10 srgb <0.36, 0.55, 0.85>]
      [0.50 srgb <0.12, 0.28, 0.70>]
      [1.00 srgb <0.05, 0.15, 0.50>]
    }
  }
  // Fair-weather clouds, thinning towards the horizon.
  pigment {
    bozo turbulence 0.6 octaves 5 omega 0.55 lambda 2.2
    color_map {
      [0.00 rgbt <1, 1, 1, 1>]
      [0.50 rgbt <1, 1, 1, 1>]
      [0.62 rgbt <0.95, 0.96, 1.0, 0.55>]
      [0.80 rgbt <1, 1, 1, 0.15>]
      [1.00 rgbt <1, 1, 1, 0.05>]
    }
    scale <0.35, 0.12, 0.35>
  }
}

// The sun's disc: a glowing sphere far away, casting no shadow of its own.
sphere {
  SunDir * 1000, 1000 * tan(radians(SunRadius))
  pigment { srgb <1.0, 0.93, 0.55> }
  finish { emission 1 diffuse 0 ambient 0 }
  no_shadow
}
light_source { SunDir * 900 color rgb <1.0, 0.96, 0.88> }

// ---- materials

#declare Plain = finish { ambient 0.35 diffuse 0.65 }
#declare Glow = finish { emission 1 diffuse 0 ambient 0 }   // exactly its colour, lit or not

#declare EyeHeight = 1.6;
#declare Half = 6;            // the courtyard is 12 x 12
#declare WallTop = 2.6;       // above the eye

// Glazed tiles 40 cm square, staggered by half a tile, with light grout. The brick pattern
// runs its bricks along x, so the walls across the x axis turn it.
#macro Tiles(Glaze, Grout)
  pigment {
    brick color Grout color Glaze
    brick_size <0.4, 0.4, 0.4> mortar 0.02
    translate <0.011, EyeHeight + 0.011, 0.2>   // the wall's face cuts the tiles, not the grout
  }
#end

// ---- floor: 50 cm black and white squares

plane {
  y, -EyeHeight
  pigment { checker color srgb 0.9 color srgb 0.04 scale 0.5 }
  finish { ambient 0.35 diffuse 0.65 }
}

// ---- walls, seen from the centre; Wall(turn) stands on the side turned by that many degrees

#macro Wall(Turn, Glaze, Grout)
  box {
    <-Half - 0.3, -EyeHeight - 0.1, Half>, <Half + 0.3, WallTop, Half + 0.3>
    texture { Tiles(Glaze, Grout) finish { Plain } }
    rotate <0, Turn, 0>
  }
  // A coping stone along the top.
  box {
    <-Half - 0.3, WallTop, Half - 0.12>, <Half + 0.3, WallTop + 0.12, Half + 0.3>
    pigment { srgb <0.55, 0.5, 0.45> } finish { Plain }
    rotate <0, Turn, 0>
  }
#end

Wall(0,   srgb <0.85, 0.78, 0.62>, srgb 0.95)   // front: sand
Wall(90,  srgb <0.55, 0.70, 0.85>, srgb 0.95)   // right: sky blue
Wall(180, srgb <0.62, 0.78, 0.58>, srgb 0.95)   // back: sage
Wall(270, srgb <0.88, 0.62, 0.45>, srgb 0.95)   // left: terracotta

// ---- a sign on each wall: a white board, its name, a magenta mark at its left end and a
// cyan one at its right end, as a reader facing it sees them

#declare SignWidth = 4.2;
#declare SignHeight = 1.3;
#declare SignCentre = 0.2;    // above the eye

#macro Sign(Turn, Name)
  union {
    box {
      <-SignWidth / 2 - 0.08, SignCentre - SignHeight / 2 - 0.08, -0.04>,
      <SignWidth / 2 + 0.08, SignCentre + SignHeight / 2 + 0.08, 0>
      pigment { srgb <0.12, 0.14, 0.2> } finish { Plain }
    }
    box {
      <-SignWidth / 2, SignCentre - SignHeight / 2, -0.05>,
      <SignWidth / 2, SignCentre + SignHeight / 2, -0.04>
      pigment { srgb 0.96 } finish { Plain }
    }
    // Text runs along +x and faces -z: it reads left to right from the centre.
    #local Label = text { ttf Font Name 0.02, 0 }
    #local Lo = min_extent(Label);
    #local Hi = max_extent(Label);
    #local Size = min(0.62, 2.9 / (Hi.x - Lo.x));   // the longest names still clear the marks
    object {
      Label
      translate <-(Lo.x + Hi.x) / 2, -(Lo.y + Hi.y) / 2, 0>
      scale <Size, Size, 1>
      translate <0.0, SignCentre + 0.05, -0.07>
      pigment { srgb <0.05, 0.05, 0.08> } finish { Plain }
    }
    // Small print under the name: a fine detail for scaling and sharpness.
    #local Small = text { ttf Font "orvalund courtyard - 360 x 180" 0.02, 0 }
    #local Lo2 = min_extent(Small);
    #local Hi2 = max_extent(Small);
    object {
      Small
      translate <-(Lo2.x + Hi2.x) / 2, -(Lo2.y + Hi2.y) / 2, 0>
      scale <0.13, 0.13, 1>
      translate <0, SignCentre - 0.43, -0.07>
      pigment { srgb <0.3, 0.3, 0.35> } finish { Plain }
    }
    box { <-SignWidth / 2 + 0.1, SignCentre - 0.25, -0.08>, <-SignWidth / 2 + 0.45, SignCentre + 0.35, -0.05>
          pigment { rgb <1, 0, 1> } finish { Glow } }
    box { <SignWidth / 2 - 0.45, SignCentre - 0.25, -0.08>, <SignWidth / 2 - 0.1, SignCentre + 0.35, -0.05>
          pigment { rgb <0, 1, 1> } finish { Glow } }
    translate <0, 0, Half>
    rotate <0, Turn, 0>
  }
#end

Sign(0,   "FRONT  0")
Sign(90,  "RIGHT  90")
Sign(180, "BACK  180")
Sign(270, "LEFT  270")

// ---- a column in each corner, so the corners are no plain edges

#macro Column(Turn)
  union {
    cylinder { <0, -EyeHeight, 0>, <0, WallTop + 0.4, 0>, 0.28 }
    box { <-0.38, WallTop + 0.4, -0.38>, <0.38, WallTop + 0.55, 0.38> }
    box { <-0.38, -EyeHeight, -0.38>, <0.38, -EyeHeight + 0.2, 0.38> }
    pigment { srgb <0.92, 0.9, 0.86> } finish { Plain }
    translate <Half - 0.45, 0, Half - 0.45>
    rotate <0, Turn, 0>
  }
#end
Column(0) Column(90) Column(180) Column(270)

// ---- a lattice of beams overhead, in the middle only, so the sun stays in view

#declare Lattice = 2.5;       // half its width
#declare LatticeHeight = 3.0;
union {
  #local I = -Lattice;
  #while (I <= Lattice + 0.001)
    box { <I - 0.06, LatticeHeight, -Lattice - 0.3>, <I + 0.06, LatticeHeight + 0.2, Lattice + 0.3> }
    box { <-Lattice - 0.3, LatticeHeight + 0.2, I - 0.05>, <Lattice + 0.3, LatticeHeight + 0.32, I + 0.05> }
    #local I = I + 0.625;
  #end
  pigment { srgb <0.45, 0.3, 0.18> } finish { Plain }
}

// ---- marks for looking up and down: red ahead, green to the right, blue behind, yellow to the
// left, painted on the floor and hung under the lattice

#macro Marks(Height, Size)
  box { <-Size, Height - 0.005, 1.5 - Size>, <Size, Height + 0.005, 1.5 + Size> pigment { rgb <1, 0, 0> } finish { Glow } }
  box { <1.5 - Size, Height - 0.005, -Size>, <1.5 + Size, Height + 0.005, Size> pigment { rgb <0, 1, 0> } finish { Glow } }
  box { <-Size, Height - 0.005, -1.5 - Size>, <Size, Height + 0.005, -1.5 + Size> pigment { rgb <0, 0, 1> } finish { Glow } }
  box { <-1.5 - Size, Height - 0.005, -Size>, <-1.5 + Size, Height + 0.005, Size> pigment { rgb <1, 1, 0> } finish { Glow } }
#end
Marks(-EyeHeight + 0.005, 0.25)
Marks(LatticeHeight - 0.01, 0.25)

// An arrow on the floor pointing ahead.
prism {
  linear_sweep linear_spline 0, 0.01, 8,
  <-0.12, -0.6>, <0.12, -0.6>, <0.12, 0.3>, <0.3, 0.3>, <0, 0.8>, <-0.3, 0.3>, <-0.12, 0.3>, <-0.12, -0.6>
  pigment { srgb <0.85, 0.1, 0.1> } finish { Plain }
  translate <0, -EyeHeight + 0.001, 0>
}
