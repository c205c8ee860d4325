#pragma once
// The visitor of the runtime network. Kept apart from the network classes so that analyses stored inside
// locations (extrapolation bounds) can be visitors themselves.

class System;
class Process;
class Location;
class Edge;

// Children are visited before their parent.
class ModelVisitor {
public:
    virtual ~ModelVisitor();
    virtual void visitSystem(System& system) = 0;
    virtual void visitProcess(Process& process) = 0;
    virtual void visitLocation(Location& location) = 0;
    virtual void visitEdge(Edge& edge) = 0;
};
