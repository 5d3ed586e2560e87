! Reports, for every type of the aceops module, its size and the offset and
! size of each component, as this compiler lays them out. The C++ side
! compares them with the header.
module layout_probe
    use, intrinsic :: iso_c_binding, only: c_ptr, c_funptr, c_loc, c_sizeof, c_size_t, c_char, &
        c_null_char, c_intptr_t, c_f_procpointer
    use aceops
    implicit none
    private
    public :: report_fortran_layout

    abstract interface
        subroutine component_sink(record, field, offset, size) bind(C)
            import :: c_char, c_size_t
            character(kind=c_char), intent(in) :: record(*), field(*)
            integer(c_size_t), value :: offset, size
        end subroutine component_sink
        subroutine record_sink(record, sizeof, storage_bytes) bind(C)
            import :: c_char, c_size_t
            character(kind=c_char), intent(in) :: record(*)
            integer(c_size_t), value :: sizeof, storage_bytes
        end subroutine record_sink
    end interface

    procedure(component_sink), pointer :: on_component => null()
    procedure(record_sink), pointer :: on_record => null()
    character(len=32) :: current_record = ''

contains

    subroutine report_fortran_layout(components, records) bind(C, name="report_fortran_layout")
        type(c_funptr), value :: components, records
        call c_f_procpointer(components, on_component)
        call c_f_procpointer(records, on_record)
        call report_array_dimension()
        call report_descriptor1()
        call report_descriptor2()
        call report_descriptor3()
        call report_tree_geometry()
        call report_box_ranges()
        call report_level_table()
        call report_fmm_settings()
        call report_hostrt_statistics()
        call report_operator_block()
        call report_box_expansion()
        call report_ace_operators()
        call report_box_waves()
        call report_fmm_operators()
    end subroutine report_fortran_layout

    subroutine record(name, sizeof, storage_bits)
        character(len=*), intent(in) :: name
        integer(c_size_t), intent(in) :: sizeof
        integer, intent(in) :: storage_bits
        current_record = name
        call on_record(name//c_null_char, sizeof, int(storage_bits / 8, c_size_t))
    end subroutine record

    subroutine component(name, start, at, size)
        character(len=*), intent(in) :: name
        type(c_ptr), intent(in) :: start, at
        integer(c_size_t), intent(in) :: size
        integer(c_intptr_t) :: offset
        offset = transfer(at, 0_c_intptr_t) - transfer(start, 0_c_intptr_t)
        call on_component(trim(current_record)//c_null_char, name//c_null_char, &
                          int(offset, c_size_t), size)
    end subroutine component

    subroutine report_array_dimension()
        type(ArrayDimension), target :: x
        call record('ArrayDimension', c_sizeof(x), storage_size(x))
        call component('extent', c_loc(x), c_loc(x%extent), c_sizeof(x%extent))
        call component('stride', c_loc(x), c_loc(x%stride), c_sizeof(x%stride))
        call component('lower', c_loc(x), c_loc(x%lower), c_sizeof(x%lower))
    end subroutine report_array_dimension

    subroutine report_descriptor1()
        type(ArrayDescriptor1), target :: x
        call record('ArrayDescriptor1', c_sizeof(x), storage_size(x))
        call component('base', c_loc(x), c_loc(x%base), c_sizeof(x%base))
        call component('element_length', c_loc(x), c_loc(x%element_length), c_sizeof(x%element_length))
        call component('offset', c_loc(x), c_loc(x%offset), c_sizeof(x%offset))
        call component('flags', c_loc(x), c_loc(x%flags), c_sizeof(x%flags))
        call component('rank', c_loc(x), c_loc(x%rank), c_sizeof(x%rank))
        call component('reserved', c_loc(x), c_loc(x%reserved), c_sizeof(x%reserved))
        call component('dim', c_loc(x), c_loc(x%dim), c_sizeof(x%dim))
    end subroutine report_descriptor1

    subroutine report_descriptor2()
        type(ArrayDescriptor2), target :: x
        call record('ArrayDescriptor2', c_sizeof(x), storage_size(x))
        call component('base', c_loc(x), c_loc(x%base), c_sizeof(x%base))
        call component('element_length', c_loc(x), c_loc(x%element_length), c_sizeof(x%element_length))
        call component('offset', c_loc(x), c_loc(x%offset), c_sizeof(x%offset))
        call component('flags', c_loc(x), c_loc(x%flags), c_sizeof(x%flags))
        call component('rank', c_loc(x), c_loc(x%rank), c_sizeof(x%rank))
        call component('reserved', c_loc(x), c_loc(x%reserved), c_sizeof(x%reserved))
        call component('dim', c_loc(x), c_loc(x%dim), c_sizeof(x%dim))
    end subroutine report_descriptor2

    subroutine report_descriptor3()
        type(ArrayDescriptor3), target :: x
        call record('ArrayDescriptor3', c_sizeof(x), storage_size(x))
        call component('base', c_loc(x), c_loc(x%base), c_sizeof(x%base))
        call component('element_length', c_loc(x), c_loc(x%element_length), c_sizeof(x%element_length))
        call component('offset', c_loc(x), c_loc(x%offset), c_sizeof(x%offset))
        call component('flags', c_loc(x), c_loc(x%flags), c_sizeof(x%flags))
        call component('rank', c_loc(x), c_loc(x%rank), c_sizeof(x%rank))
        call component('reserved', c_loc(x), c_loc(x%reserved), c_sizeof(x%reserved))
        call component('dim', c_loc(x), c_loc(x%dim), c_sizeof(x%dim))
    end subroutine report_descriptor3

    subroutine report_tree_geometry()
        type(TreeGeometry), target :: x
        call record('TreeGeometry', c_sizeof(x), storage_size(x))
        call component('host_bytes_0', c_loc(x), c_loc(x%host_bytes_0), c_sizeof(x%host_bytes_0))
        call component('box_edge', c_loc(x), c_loc(x%box_edge), c_sizeof(x%box_edge))
        call component('host_bytes_56', c_loc(x), c_loc(x%host_bytes_56), c_sizeof(x%host_bytes_56))
        call component('finest_level', c_loc(x), c_loc(x%finest_level), c_sizeof(x%finest_level))
        call component('host_bytes_64', c_loc(x), c_loc(x%host_bytes_64), c_sizeof(x%host_bytes_64))
        call component('box_coordinates', c_loc(x), c_loc(x%box_coordinates), c_sizeof(x%box_coordinates))
        call component('host_bytes_504', c_loc(x), c_loc(x%host_bytes_504), c_sizeof(x%host_bytes_504))
        call component('near_width', c_loc(x), c_loc(x%near_width), c_sizeof(x%near_width))
        call component('host_bytes_868', c_loc(x), c_loc(x%host_bytes_868), c_sizeof(x%host_bytes_868))
    end subroutine report_tree_geometry

    subroutine report_box_ranges()
        type(BoxRanges), target :: x
        call record('BoxRanges', c_sizeof(x), storage_size(x))
        call component('root_level', c_loc(x), c_loc(x%root_level), c_sizeof(x%root_level))
        call component('host_bytes_4', c_loc(x), c_loc(x%host_bytes_4), c_sizeof(x%host_bytes_4))
        call component('first_box', c_loc(x), c_loc(x%first_box), c_sizeof(x%first_box))
        call component('last_box', c_loc(x), c_loc(x%last_box), c_sizeof(x%last_box))
        call component('first_descendant', c_loc(x), c_loc(x%first_descendant), c_sizeof(x%first_descendant))
        call component('last_descendant', c_loc(x), c_loc(x%last_descendant), c_sizeof(x%last_descendant))
        call component('coordinate_row', c_loc(x), c_loc(x%coordinate_row), c_sizeof(x%coordinate_row))
        call component('first_item_a', c_loc(x), c_loc(x%first_item_a), c_sizeof(x%first_item_a))
        call component('last_item_a', c_loc(x), c_loc(x%last_item_a), c_sizeof(x%last_item_a))
        call component('first_item_b', c_loc(x), c_loc(x%first_item_b), c_sizeof(x%first_item_b))
        call component('last_item_b', c_loc(x), c_loc(x%last_item_b), c_sizeof(x%last_item_b))
        call component('host_bytes_712', c_loc(x), c_loc(x%host_bytes_712), c_sizeof(x%host_bytes_712))
        call component('pair_boxes', c_loc(x), c_loc(x%pair_boxes), c_sizeof(x%pair_boxes))
        call component('first_pair', c_loc(x), c_loc(x%first_pair), c_sizeof(x%first_pair))
        call component('last_pair', c_loc(x), c_loc(x%last_pair), c_sizeof(x%last_pair))
    end subroutine report_box_ranges

    subroutine report_level_table()
        type(LevelTable), target :: x
        call record('LevelTable', c_sizeof(x), storage_size(x))
        call component('host_bytes_0', c_loc(x), c_loc(x%host_bytes_0), c_sizeof(x%host_bytes_0))
        call component('fmm_level', c_loc(x), c_loc(x%fmm_level), c_sizeof(x%fmm_level))
        call component('enabled', c_loc(x), c_loc(x%enabled), c_sizeof(x%enabled))
        call component('host_bytes_12', c_loc(x), c_loc(x%host_bytes_12), c_sizeof(x%host_bytes_12))
        call component('theta_count', c_loc(x), c_loc(x%theta_count), c_sizeof(x%theta_count))
        call component('theta', c_loc(x), c_loc(x%theta), c_sizeof(x%theta))
        call component('phi_count', c_loc(x), c_loc(x%phi_count), c_sizeof(x%phi_count))
        call component('host_bytes_100', c_loc(x), c_loc(x%host_bytes_100), c_sizeof(x%host_bytes_100))
        call component('phi', c_loc(x), c_loc(x%phi), c_sizeof(x%phi))
        call component('direction_count', c_loc(x), c_loc(x%direction_count), c_sizeof(x%direction_count))
        call component('host_bytes_248', c_loc(x), c_loc(x%host_bytes_248), c_sizeof(x%host_bytes_248))
        call component('wave_flag_1', c_loc(x), c_loc(x%wave_flag_1), c_sizeof(x%wave_flag_1))
        call component('wave_flag_2', c_loc(x), c_loc(x%wave_flag_2), c_sizeof(x%wave_flag_2))
        call component('wave_flag_3', c_loc(x), c_loc(x%wave_flag_3), c_sizeof(x%wave_flag_3))
        call component('wave_flag_4', c_loc(x), c_loc(x%wave_flag_4), c_sizeof(x%wave_flag_4))
    end subroutine report_level_table

    subroutine report_fmm_settings()
        type(FmmSettings), target :: x
        call record('FmmSettings', c_sizeof(x), storage_size(x))
        call component('host_bytes_0', c_loc(x), c_loc(x%host_bytes_0), c_sizeof(x%host_bytes_0))
        call component('enabled', c_loc(x), c_loc(x%enabled), c_sizeof(x%enabled))
        call component('order', c_loc(x), c_loc(x%order), c_sizeof(x%order))
        call component('term_count', c_loc(x), c_loc(x%term_count), c_sizeof(x%term_count))
    end subroutine report_fmm_settings

    subroutine report_hostrt_statistics()
        type(AceopsHostrtStatistics), target :: x
        call record('AceopsHostrtStatistics', c_sizeof(x), storage_size(x))
        call component('allocations', c_loc(x), c_loc(x%allocations), c_sizeof(x%allocations))
        call component('releases', c_loc(x), c_loc(x%releases), c_sizeof(x%releases))
        call component('refused_releases', c_loc(x), c_loc(x%refused_releases), c_sizeof(x%refused_releases))
        call component('live_blocks', c_loc(x), c_loc(x%live_blocks), c_sizeof(x%live_blocks))
        call component('live_bytes', c_loc(x), c_loc(x%live_bytes), c_sizeof(x%live_bytes))
        call component('peak_bytes', c_loc(x), c_loc(x%peak_bytes), c_sizeof(x%peak_bytes))
    end subroutine report_hostrt_statistics

    subroutine report_operator_block()
        type(OperatorBlock), target :: x
        call record('OperatorBlock', c_sizeof(x), storage_size(x))
        call component('op', c_loc(x), c_loc(x%op), c_sizeof(x%op))
    end subroutine report_operator_block

    subroutine report_box_expansion()
        type(BoxExpansion), target :: x
        call record('BoxExpansion', c_sizeof(x), storage_size(x))
        call component('part1', c_loc(x), c_loc(x%part1), c_sizeof(x%part1))
        call component('part2', c_loc(x), c_loc(x%part2), c_sizeof(x%part2))
        call component('part3', c_loc(x), c_loc(x%part3), c_sizeof(x%part3))
    end subroutine report_box_expansion

    subroutine report_ace_operators()
        type(AceOperators), target :: x
        call record('AceOperators', c_sizeof(x), storage_size(x))
        call component('first_level', c_loc(x), c_loc(x%first_level), c_sizeof(x%first_level))
        call component('last_level', c_loc(x), c_loc(x%last_level), c_sizeof(x%last_level))
        call component('enabled', c_loc(x), c_loc(x%enabled), c_sizeof(x%enabled))
        call component('order', c_loc(x), c_loc(x%order), c_sizeof(x%order))
        call component('term_count', c_loc(x), c_loc(x%term_count), c_sizeof(x%term_count))
        call component('host_bytes_20', c_loc(x), c_loc(x%host_bytes_20), c_sizeof(x%host_bytes_20))
        call component('translations', c_loc(x), c_loc(x%translations), c_sizeof(x%translations))
        call component('host_bytes_96', c_loc(x), c_loc(x%host_bytes_96), c_sizeof(x%host_bytes_96))
        call component('upward_shifts', c_loc(x), c_loc(x%upward_shifts), c_sizeof(x%upward_shifts))
        call component('downward_shifts', c_loc(x), c_loc(x%downward_shifts), c_sizeof(x%downward_shifts))
        call component('outgoing_a', c_loc(x), c_loc(x%outgoing_a), c_sizeof(x%outgoing_a))
        call component('incoming_a', c_loc(x), c_loc(x%incoming_a), c_sizeof(x%incoming_a))
        call component('outgoing_b', c_loc(x), c_loc(x%outgoing_b), c_sizeof(x%outgoing_b))
        call component('incoming_b', c_loc(x), c_loc(x%incoming_b), c_sizeof(x%incoming_b))
        call component('has_outgoing_a', c_loc(x), c_loc(x%has_outgoing_a), c_sizeof(x%has_outgoing_a))
        call component('has_incoming_a', c_loc(x), c_loc(x%has_incoming_a), c_sizeof(x%has_incoming_a))
        call component('has_outgoing_b', c_loc(x), c_loc(x%has_outgoing_b), c_sizeof(x%has_outgoing_b))
        call component('has_incoming_b', c_loc(x), c_loc(x%has_incoming_b), c_sizeof(x%has_incoming_b))
    end subroutine report_ace_operators

    subroutine report_box_waves()
        type(BoxWaves), target :: x
        call record('BoxWaves', c_sizeof(x), storage_size(x))
        call component('part1', c_loc(x), c_loc(x%part1), c_sizeof(x%part1))
        call component('part2', c_loc(x), c_loc(x%part2), c_sizeof(x%part2))
        call component('part3', c_loc(x), c_loc(x%part3), c_sizeof(x%part3))
    end subroutine report_box_waves

    subroutine report_fmm_operators()
        type(FmmOperators), target :: x
        call record('FmmOperators', c_sizeof(x), storage_size(x))
        call component('ace_to_wave', c_loc(x), c_loc(x%ace_to_wave), c_sizeof(x%ace_to_wave))
        call component('wave_to_ace', c_loc(x), c_loc(x%wave_to_ace), c_sizeof(x%wave_to_ace))
        call component('unit_r', c_loc(x), c_loc(x%unit_r), c_sizeof(x%unit_r))
        call component('unit_x', c_loc(x), c_loc(x%unit_x), c_sizeof(x%unit_x))
        call component('unit_theta', c_loc(x), c_loc(x%unit_theta), c_sizeof(x%unit_theta))
        call component('unit_y', c_loc(x), c_loc(x%unit_y), c_sizeof(x%unit_y))
        call component('unit_phi', c_loc(x), c_loc(x%unit_phi), c_sizeof(x%unit_phi))
        call component('unit_z', c_loc(x), c_loc(x%unit_z), c_sizeof(x%unit_z))
        call component('waves_1', c_loc(x), c_loc(x%waves_1), c_sizeof(x%waves_1))
        call component('waves_2', c_loc(x), c_loc(x%waves_2), c_sizeof(x%waves_2))
        call component('waves_3', c_loc(x), c_loc(x%waves_3), c_sizeof(x%waves_3))
        call component('waves_4', c_loc(x), c_loc(x%waves_4), c_sizeof(x%waves_4))
    end subroutine report_fmm_operators
end module layout_probe
